/* Genetic search from the rewards of agents. See brackenwold/c_api.h for the conventions. */
#pragma once

#include "brackenwold/c/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* In each generation, for every chromosome: put it into the graph that an agent plays with, map the agent to it and
 * play whole episodes. Then call GeneticTrainer_Step.
 *
 * The GeneticTrainer_ and LossTrainer_ functions accept this trainer. Their losses are then discounted rewards, so
 * higher is better; a chromosome that nobody played has -100000. GeneticTrainer_SetLoss is refused. */
typedef struct GeneticAgentTrainerCInfoFlat {
    const char* ResourceName;  /* What was saved under it is loaded. Recommended: null, for none. */
    BrackenwoldHandle Context; /* Required: that of the graph. */
    BrackenwoldHandle Graph;   /* Whose weights evolve. Without a trainable node every genetic operation is refused. */
    BrackenwoldHandle AgentDataStore;   /* Required. */
    const char* AgentName;              /* Not empty. The agents' names start with it. */
    const char* const* PolicyNodeNames; /* The nodes whose outputs are the actions; at least one. */
    int32_t PolicyNodeCount;
    BrackenwoldHandle CuriosityModule; /* Its rewards add to the agents'. Recommended: null, for none. */
    int32_t CuriosityTrainEpochs;      /* Its updates per agent and batch of data; at least 1. Recommended: 1. */
    float Gamma;                       /* The discount of rewards per step, in [0, 1]. Recommended: 0.99. */
    uint8_t AverageRewardsPerEpisode;  /* Otherwise a chromosome's episodes add up. Recommended: 1. */
} GeneticAgentTrainerCInfoFlat;

/* The population is empty until GeneticTrainer_Initialize or a load. */
BRACKENWOLD_API BrackenwoldHandle GeneticAgentTrainer_CreateInstance(const GeneticAgentTrainerCInfoFlat* info);
/* The agent counts for no chromosome until it is mapped. It keeps the data store alive, but not the trainer. */
BRACKENWOLD_API BrackenwoldHandle GeneticAgentTrainer_CreateAgent(BrackenwoldHandle trainer);
/* Credits what the agent stores from now on to the chromosome at that position, and renames the agent to that end. A
 * bad index or agent is logged. */
BRACKENWOLD_API void GeneticAgentTrainer_MapAgentToChromosome(BrackenwoldHandle trainer, BrackenwoldHandle agent,
                                                              int32_t chromosome);
/* The agents' own rewards and the curiosity rewards that the last step counted for the chromosome that it left at
 * that position; 0 when there were none. */
BRACKENWOLD_API float GeneticAgentTrainer_GetSumRawRewards(BrackenwoldHandle trainer, int32_t chromosome,
                                                           int32_t discounted);
BRACKENWOLD_API float GeneticAgentTrainer_GetCuriosityRewards(BrackenwoldHandle trainer, int32_t chromosome,
                                                              int32_t discounted);
/* Counts stored experiences towards the next step and frees them. Without `finishedEpisodesOnly`, which is one byte,
 * the part of an episode that is stored counts as an episode of its own. If the curiosity module refuses any, none are
 * counted. */
BRACKENWOLD_API void GeneticAgentTrainer_ProcessAgentData(BrackenwoldHandle trainer, uint8_t finishedEpisodesOnly);

#ifdef __cplusplus
}
#endif

#pragma once

#include <cstdint>

#include "brackenwold/agent.h"
#include "brackenwold/curiosity.h"
#include "brackenwold/trainers.h"

namespace Brackenwold {

/// A genetic trainer that judges chromosomes by the rewards of agents. In each generation, for every chromosome: put it
/// into the graph that an agent plays with, map the agent to it and play whole episodes. Then call `Step`.
///
/// Both forms of `GetLoss` give the discounted reward, so higher is better; a chromosome that nobody played has
/// -100000. `SetLoss` is refused. Its record is that of a genetic trainer, without the rewards collected so far.
class BRACKENWOLD_API IGeneticAgentTrainer : public Interface<IGeneticAgentTrainer, IGeneticTrainer, IAgentFactory> {
public:
    /// Credits what the agent stores from now on to the chromosome at that position, and renames the agent to that end.
    /// A bad index or agent is logged.
    virtual void MapAgentToChromosome(IAgent* agent, int32_t chromosome) = 0;
    /// The agents' own rewards and the curiosity rewards that the last `Step` counted for the chromosome that it left
    /// at that position; 0 when there were none.
    virtual float GetSumRawRewards(int32_t chromosome, bool discounted) const = 0;
    virtual float GetCuriosityRewards(int32_t chromosome, bool discounted) const = 0;
    /// Counts stored experiences towards the next `Step` and frees them. Without `finishedEpisodesOnly`, the part of an
    /// episode that is stored counts as an episode of its own. If the curiosity module refuses any, none are counted.
    virtual void ProcessAgentData(bool finishedEpisodesOnly) = 0;
};

struct GeneticAgentTrainerCInfo : ResourceCInfo {
    IContext* Context = nullptr;
    IGraph* Graph = nullptr;  ///< Whose weights evolve. Without a trainable node every genetic operation is refused.
    IAgentDataStore* AgentDataStore = nullptr;
    const char* AgentName = "";                    ///< Not empty. The agents' names start with it.
    const char* const* PolicyNodeNames = nullptr;  ///< The nodes whose outputs are the actions; at least one.
    int32_t PolicyNodeCount = 0;
    ICuriosityModule* CuriosityModule = nullptr;  ///< Optional. Its rewards add to the agents'.
    int32_t CuriosityTrainEpochs = 1;             ///< Its updates per agent and batch of data; at least 1.
    float Gamma = 0.99f;                          ///< The discount of rewards per step, in [0, 1].
    bool AverageRewardsPerEpisode = true;         ///< Otherwise a chromosome's episodes add up.
};

/// The population is empty until `Initialize` or a load. Null, with a log line, when the creation info is invalid.
BRACKENWOLD_API ObjectPtr<IGeneticAgentTrainer> CreateGeneticAgentTrainer(const GeneticAgentTrainerCInfo& info);

}  // namespace Brackenwold

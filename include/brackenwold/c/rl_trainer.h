/* The PPO, A2C and D4PG trainers. See brackenwold/c_api.h for the conventions.
 *
 * Ask a trainer for agents, record every step of the world with them, and call RLTrainer_Step as often as you like: it
 * trains once the data store holds enough. A trainer is a resource whose record holds its own state. The policy's
 * weights are in the graph's, so save both. */
#pragma once

#include "brackenwold/c/core.h"
#include "brackenwold/c/trainers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- All three trainers ---- */

/* The agent keeps the trainer's data store alive, but not the trainer. */
BRACKENWOLD_API BrackenwoldHandle RLTrainer_CreateAgent(BrackenwoldHandle trainer);
/* Trains if there are enough experiences. Afterwards the graph's inputs and recurrent layers hold what they held
 * before. */
BRACKENWOLD_API void RLTrainer_Step(BrackenwoldHandle trainer);
/* PPO and A2C: the number of weight updates, or -1 when the graph has nothing to train. D4PG: the number of steps that
 * trained. -1 for an invalid handle. */
BRACKENWOLD_API int32_t RLTrainer_GetGenerationCount(BrackenwoldHandle trainer);
/* That of the last step that trained, for D4PG the actor's; 100000 before the first. 10000 for an invalid handle. */
BRACKENWOLD_API float RLTrainer_GetLoss(BrackenwoldHandle trainer);
/* Restarts the generation count. PPO and A2C forget the optimizer's moments and keep the weights. D4PG gives its critic
 * and the host's actor random weights. */
BRACKENWOLD_API void RLTrainer_Reset(BrackenwoldHandle trainer);

/* ---- PPO and A2C ----
 * Both train a policy and an estimate of each state's value on all experiences gathered since the last time, and then
 * discard them. A policy node is Gaussian if it is, or depends on, a Normal node. Any other is a choice, whose logits
 * are the input of its Choice node, or its own output if it has none. Without a Choice node, record the action as
 * one-hot values and not as an index. */

typedef struct PPOTrainerCInfoFlat {
    const char* ResourceName;         /* The saved state of this name is loaded, if there is one. Recommended: null. */
    BrackenwoldHandle Context;        /* Required: that of the graph. */
    BrackenwoldHandle AgentDataStore; /* Required. */
    const char* AgentName;            /* Required. Trainers that share a store need different names. */
    const char* const* PolicyNodeNames; /* Required: the nodes whose outputs agents record as their actions. */
    int32_t PolicyNodeCount;            /* At least 1. */
    float Gamma;                        /* The discount of rewards per step, in [0, 1]. Recommended: 0.99. */
    GradientDescentTrainingInfoFlat TrainingInfo;
    int32_t SequenceLength;            /* Consecutive experiences for recurrent layers. Recommended: 1. */
    BrackenwoldHandle Graph;           /* Required: holds the policy nodes and the value node. */
    BrackenwoldHandle CuriosityModule; /* It is trained too, and its rewards are added. Recommended: null. */
    const char* ValueNodeName;         /* Required: a node of output dimension 1. */
    float ValueLossCoefficient;        /* The weight of half the value's squared error. Recommended: 1. */
    float EntropyCoefficient;          /* The weight of the bonus for an undecided policy. Recommended: 0.01. */
    float ClipEpsilon;                 /* The probability ratio counts within 1 +- this. Recommended: 0.2. */
    float GAELambda;                   /* In (0, 1]. Recommended: 0.95. */
    int32_t TrajectorySize;            /* The experiences that a step waits for. Recommended: 2048. */
    int32_t BatchSize;                 /* Rows per batch, or 0 for all. Recommended: 0. */
    int32_t EpochCount;                /* Passes over the trajectory, with one update each. Recommended: 10. */
    uint8_t NormalizeAdvantages;       /* To mean 0 and deviation 1. Recommended: 1. */
} PPOTrainerCInfoFlat;

typedef struct A2CTrainerCInfoFlat {
    const char* ResourceName;         /* The saved state of this name is loaded, if there is one. Recommended: null. */
    BrackenwoldHandle Context;        /* Required: that of the graph. */
    BrackenwoldHandle AgentDataStore; /* Required. */
    const char* AgentName;            /* Required. Trainers that share a store need different names. */
    const char* const* PolicyNodeNames; /* Required: the nodes whose outputs agents record as their actions. */
    int32_t PolicyNodeCount;            /* At least 1. */
    float Gamma;                        /* The discount of rewards per step, in [0, 1]. Recommended: 0.99. */
    GradientDescentTrainingInfoFlat TrainingInfo;
    int32_t SequenceLength;            /* Consecutive experiences for recurrent layers. Recommended: 1. */
    BrackenwoldHandle Graph;           /* Required: holds the policy nodes and the value node. */
    BrackenwoldHandle CuriosityModule; /* It is trained too, and its rewards are added. Recommended: null. */
    const char* ValueNodeName;         /* Required: a node of output dimension 1. */
    float ValueLossCoefficient;        /* The weight of half the value's squared error. Recommended: 1. */
    float EntropyCoefficient;          /* The weight of the bonus for an undecided policy. Recommended: 0.01. */
    int32_t LookAheadSteps;            /* A return sums this many rewards plus one. Recommended: 0. */
    int32_t TrajectorySize;            /* The experiences that a step waits for. Recommended: 32. */
} A2CTrainerCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle PPOTrainer_CreateInstance(const PPOTrainerCInfoFlat* info);
BRACKENWOLD_API BrackenwoldHandle A2CTrainer_CreateInstance(const A2CTrainerCInfoFlat* info);

/* The terms of the loss, with their coefficients, in the last batch. 100000 before the first and for an invalid
 * handle. */
BRACKENWOLD_API float PPOTrainer_GetPolicyLoss(BrackenwoldHandle trainer);
BRACKENWOLD_API float PPOTrainer_GetValueLoss(BrackenwoldHandle trainer);
BRACKENWOLD_API float PPOTrainer_GetEntropyLoss(BrackenwoldHandle trainer);
BRACKENWOLD_API float A2CTrainer_GetPolicyLoss(BrackenwoldHandle trainer);
BRACKENWOLD_API float A2CTrainer_GetValueLoss(BrackenwoldHandle trainer);
BRACKENWOLD_API float A2CTrainer_GetEntropyLoss(BrackenwoldHandle trainer);

/* ---- D4PG ----
 * Trains a deterministic actor by prioritized replay, against a critic of its own that predicts the distribution of the
 * return. Agents record one action, and an observation for each of the actor's buffer inputs and no other. The trainer
 * adds no noise to actions: exploring is up to the host. Agent_EndEpisode means that no reward follows, so at a mere
 * time limit replace the agent instead. */

typedef struct D4PGTrainerCInfoFlat {
    const char* ResourceName;         /* The saved state of this name is loaded, if there is one. Recommended: null. */
    BrackenwoldHandle Context;        /* Required: that of the graph. */
    BrackenwoldHandle AgentDataStore; /* Required. */
    const char* AgentName;            /* Required. Trainers that share a store need different names. */
    const char* const* PolicyNodeNames; /* Required: the nodes whose outputs agents record as their actions. */
    int32_t PolicyNodeCount;            /* At least 1. */
    float Gamma;                        /* The discount of rewards per step, in [0, 1]. Recommended: 0.99. */
    GradientDescentTrainingInfoFlat TrainingInfo;
    int32_t SequenceLength;       /* Consecutive experiences for recurrent layers. Recommended: 1. */
    BrackenwoldHandle ActorGraph; /* Required, with one output node: the action. */
    int32_t CriticNeuronCount;    /* In each of the critic's two hidden layers. Recommended: 64. */
    int32_t AtomCount;            /* The returns that the critic tells apart; at least 2. Recommended: 51. */
    float MinValue;               /* The lowest of those returns. Recommended: -10. */
    float MaxValue;               /* The highest; above MinValue. Recommended: 10. */
    int32_t MinExperienceCount;   /* Nothing trains with fewer than this or BatchSize. Recommended: 0. */
    int32_t ActorStartGeneration; /* Until this generation only the critic trains. Recommended: 0. */
    int32_t LookAheadSteps;       /* A return sums this many rewards plus one. Recommended: 0. */
    int32_t BatchSize;            /* Experiences, or sequences of them, drawn per step. Recommended: 64. */
    int32_t SyncGenerationCount;  /* Generations between moves of the target networks. Recommended: 1. */
    float SyncLerpPercent;        /* The fraction of the way that they move, in (0, 1]. Recommended: 0.01. */
} D4PGTrainerCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle D4PGTrainer_CreateInstance(const D4PGTrainerCInfoFlat* info);
/* The actor's is minus the return that the critic expects of it. 100000 until that network has trained, and for an
 * invalid handle. */
BRACKENWOLD_API float D4PGTrainer_GetActorLoss(BrackenwoldHandle trainer);
BRACKENWOLD_API float D4PGTrainer_GetCriticLoss(BrackenwoldHandle trainer);

#ifdef __cplusplus
}
#endif

#pragma once

// The trainers that learn from the experiences of agents. Ask a trainer for agents, record every step of the world
// with them, and call `Step` as often as you like: it trains once the data store holds enough.

#include <cstdint>

#include "brackenwold/agent.h"
#include "brackenwold/context.h"
#include "brackenwold/curiosity.h"
#include "brackenwold/graph.h"
#include "brackenwold/loss.h"
#include "brackenwold/resource.h"
#include "brackenwold/training_info.h"

namespace Brackenwold {

/// Its record holds the trainer's own state, and one that is refused changes nothing. The policy's weights are in the
/// graph's record, so save both. A trainer whose graph has nothing to train logs that when it is made; it then never
/// trains, and answers `InvalidObject` for its record.
class BRACKENWOLD_API IRLTrainer : public Interface<IRLTrainer, IAgentFactory, IResource> {
public:
    /// How often it has trained. Each kind of trainer says what it counts.
    virtual int32_t GetGenerationCount() const = 0;
    /// That of the last step that trained; `kNoLoss` before the first.
    virtual float GetLoss() = 0;
    /// Restarts the generation count. Each kind of trainer says what else it forgets.
    virtual void Reset() = 0;
    /// Trains if there are enough experiences. Afterwards the graph's inputs and recurrent layers hold what they held
    /// before.
    virtual void Step() = 0;
};

/// The head of every such trainer's creation info. A trainer with a resource name loads its saved state when it is
/// made.
struct RLTrainerCInfo : ResourceCInfo {
    IContext* Context = nullptr;                ///< That of the graph.
    IAgentDataStore* AgentDataStore = nullptr;  ///< Required.
    const char* AgentName = "";                 ///< Not empty. Trainers that share a store need different names.
    /// The nodes whose outputs agents record as their actions; at least one.
    const char* const* PolicyNodeNames = nullptr;
    int32_t PolicyNodeCount = 0;
    float Gamma = 0.99f;  ///< The discount of rewards per step, in [0, 1].
    GradientDescentTrainingInfo TrainingInfo;
    int32_t SequenceLength = 1;  ///< The consecutive experiences that recurrent layers train on; at least 1.
};

// ---- PPO and A2C ----

/// Trains a policy and an estimate of each state's value on all experiences gathered since the last time, and then
/// discards them. A policy node is Gaussian if it is, or depends on, a Normal node. Any other is a choice, whose logits
/// are the input of its Choice node, or its own output if it has none. Without a Choice node, record the action as
/// one-hot values and not as an index.
///
/// The generation count is the number of weight updates, or -1 when there is nothing to train. `Reset` forgets it and
/// the optimizer's moments, and keeps the weights.
class BRACKENWOLD_API IActorCriticTrainer : public Interface<IActorCriticTrainer, IRLTrainer> {
public:
    /// The terms of the loss, with their coefficients, in the last batch; `kNoLoss` before the first.
    virtual float GetPolicyLoss() = 0;
    virtual float GetValueLoss() = 0;
    virtual float GetEntropyLoss() = 0;
};

struct ActorCriticTrainerCInfo : RLTrainerCInfo {
    IGraph* Graph = nullptr;                      ///< Holds the policy nodes and the value node.
    ICuriosityModule* CuriosityModule = nullptr;  ///< Optional. It is trained too, and its rewards are added.
    const char* ValueNodeName = "";               ///< A node of output dimension 1.
    float ValueLossCoefficient = 1.0f;            ///< The weight of half the mean squared error of the value.
    float EntropyCoefficient = 0.01f;             ///< The weight of the bonus for an undecided policy.
};

/// Proximal policy optimisation, with generalised advantage estimates.
class BRACKENWOLD_API IPPOTrainer : public Interface<IPPOTrainer, IActorCriticTrainer> {};

struct PPOTrainerCInfo : ActorCriticTrainerCInfo {
    float ClipEpsilon = 0.2f;       ///< Nothing is gained by moving a probability ratio further than this from 1.
    float GAELambda = 0.95f;        ///< In (0, 1].
    int32_t TrajectorySize = 2048;  ///< The experiences that a step waits for; at least 1.
    int32_t BatchSize = 0;          ///< Rows per batch; 0 for all. The gradients of an epoch's batches are summed.
    int32_t EpochCount = 10;        ///< Passes over the trajectory, with one update each; at least 1.
    bool NormalizeAdvantages = true;
};

/// Advantage actor-critic: one update per trajectory, from n-step returns.
class BRACKENWOLD_API IA2CTrainer : public Interface<IA2CTrainer, IActorCriticTrainer> {};

struct A2CTrainerCInfo : ActorCriticTrainerCInfo {
    int32_t LookAheadSteps = 0;   ///< A return sums this many rewards plus one before the value takes over.
    int32_t TrajectorySize = 32;  ///< The experiences that a step waits for.
};

// ---- D4PG ----

/// Trains a deterministic actor by prioritized replay, against a critic of its own that predicts the distribution of
/// the return. It adds no noise to actions: exploring is up to the host. `IAgent::EndEpisode` means that no reward
/// follows, so at a mere time limit replace the agent instead.
///
/// The generation count is the number of steps that trained, and `GetLoss` is the actor's. `Reset` gives the critic
/// and the host's actor random weights. The record holds the critic and the target networks.
class BRACKENWOLD_API ID4PGTrainer : public Interface<ID4PGTrainer, IRLTrainer> {
public:
    /// Minus the return that the critic expects of the actor; `kNoLoss` until the actor has trained.
    virtual float GetActorLoss() = 0;
    /// How far the critic's distribution was from its target in the last step; `kNoLoss` before the first.
    virtual float GetCriticLoss() = 0;
};

struct D4PGTrainerCInfo : RLTrainerCInfo {
    /// Its one output node is the action. Agents record an observation for each of its buffer inputs, and no other.
    IGraph* ActorGraph = nullptr;
    int32_t CriticNeuronCount = 64;    ///< In each of the critic's two hidden layers; at least 1.
    int32_t AtomCount = 51;            ///< The returns that the critic tells apart; at least 2.
    float MinValue = -10.0f;           ///< The lowest of those returns.
    float MaxValue = 10.0f;            ///< The highest; above `MinValue`.
    int32_t MinExperienceCount = 0;    ///< Nothing trains with fewer experiences than this or `BatchSize`.
    int32_t ActorStartGeneration = 0;  ///< Until this generation only the critic trains.
    int32_t LookAheadSteps = 0;        ///< A return sums this many rewards plus one before the critic takes over.
    int32_t BatchSize = 64;            ///< Experiences, or sequences of them, drawn per step; at least 1.
    int32_t SyncGenerationCount = 1;   ///< The target networks move once in this many generations; at least 1.
    float SyncLerpPercent = 0.01f;     ///< The fraction of the way that they move, in (0, 1].
};

/// Each gives null, after logging why, when the creation info is refused.
BRACKENWOLD_API ObjectPtr<IPPOTrainer> CreatePPOTrainer(const PPOTrainerCInfo& info);
BRACKENWOLD_API ObjectPtr<IA2CTrainer> CreateA2CTrainer(const A2CTrainerCInfo& info);
BRACKENWOLD_API ObjectPtr<ID4PGTrainer> CreateD4PGTrainer(const D4PGTrainerCInfo& info);

}  // namespace Brackenwold

#pragma once

// The losses that the PPO and A2C trainers minimise, for a host that gathers its own trajectories and gives the loss
// to a gradient-descent trainer.
//
// A policy node is Gaussian if it is, or depends on, a Normal node; its actions are then the values that were drawn.
// Any other is a choice, whose logits are the input of its Choice node, or its own output if it has none; its actions
// are one-hot over the logits.
//
// The matrices come from `CreateMatrix`. A loss keeps them alive and reads them in every run, so they must have the
// rows that the graph's inputs then have: train sequentially, with a batch size of 0.

#include <cstdint>
#include <vector>

#include "brackenwold/loss.h"
#include "brackenwold/matrix.h"

namespace Brackenwold {

/// The sum of a policy term, a value term and an entropy term. It is not copied with a graph.
class BRACKENWOLD_API IActorCriticLoss : public Interface<IActorCriticLoss, ILoss> {
public:
    /// Each term as the last pass left it, or `kNoLoss` before the first. Nothing runs.
    virtual float GetPolicyLoss() = 0;
    virtual float GetValueLoss() = 0;
    virtual float GetEntropyLoss() = 0;
    /// A GPU hands back only the results that a request names. Call this while the inputs still hold the batch whose
    /// terms the getters are to report. On the CPU it does nothing.
    virtual void ReadBackTerms() = 0;
};

/// The clipped surrogate objective. `GetLoss` is always `kNoLoss`: outside a batch there is nothing to compare the
/// policy with.
class BRACKENWOLD_API IPPOLoss : public Interface<IPPOLoss, IActorCriticLoss> {
public:
    /// Keeps the probabilities that the policy now gives to the actions, as the denominators of the ratios. The inputs
    /// and the actions must hold the whole trajectory. False, with a log line, when they cannot be computed.
    [[nodiscard]] virtual bool ClearBatchData() = 0;
    /// Compares the following passes with the `rowCount` kept rows that `rows` lists or, when it holds one, that start
    /// there. Rows that were not kept are logged, and make those passes fail.
    virtual void SetBatch(const std::vector<int64_t>& rows, int32_t rowCount) = 0;
};

struct PPOPolicyOutput {
    IGraphNode* Node = nullptr;
    IMatrix* Actions = nullptr;
};

struct PPOLossCInfo : GraphNodeCInfo {
    std::vector<PPOPolicyOutput> PolicyOutputs;  ///< At least one.
    IGraphNode* ValueNode = nullptr;             ///< One column, as are the two matrices.
    IMatrix* Returns = nullptr;                  ///< What the value is to become.
    IMatrix* Advantages = nullptr;
    float ValueCoefficient = 1.0f;     ///< The weight of half the mean squared error of the value.
    float EntropyCoefficient = 0.01f;  ///< The weight of the bonus for an undecided policy.
    float ClipEpsilon = 0.2f;          ///< Nothing is gained by moving a probability ratio further than this from 1.
};

/// The plain policy gradient: each action's log-probability, weighted by its advantage.
class BRACKENWOLD_API IA2CLoss : public Interface<IA2CLoss, IActorCriticLoss> {};

struct A2CLossPolicyInput {
    IGraphNode* PolicyNode = nullptr;
    IMatrix* ActionsTaken = nullptr;
};

struct A2CLossCInfo : GraphNodeCInfo {
    std::vector<A2CLossPolicyInput> PolicyInputs;  ///< At least one.
    IGraphNode* ValueNode = nullptr;               ///< One column, as are the two matrices.
    IMatrix* ValueTargets = nullptr;
    IMatrix* Advantages = nullptr;
    float ValueLossCoefficient = 1.0f;  ///< The weight of half the mean squared error of the value.
    float EntropyCoefficient = 0.01f;   ///< The weight of the bonus for an undecided policy.
};

/// Each gives null, with a log line, when a node is missing, or a matrix is missing or read-only.
BRACKENWOLD_API ObjectPtr<IPPOLoss> CreatePPOLoss(const PPOLossCInfo& info);
BRACKENWOLD_API ObjectPtr<IA2CLoss> CreateA2CLoss(const A2CLossCInfo& info);

}  // namespace Brackenwold

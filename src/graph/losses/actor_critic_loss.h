#pragma once

#include <cstddef>
#include <vector>

#include "brackenwold/policy_losses.h"
#include "graph/losses/loss_node.h"

namespace Brackenwold {

struct PolicyOutput {
    IGraphNode* Node = nullptr;
    /// What was done in each row of the batch: the values of a Gaussian policy, or one-hot over a choice's logits.
    FloatMatrix* ActionsTaken = nullptr;
};

/// Every execution reads the matrices, so they must outlive the last one.
struct ActorCriticLossCInfo : GraphNodeCInfo {
    std::vector<PolicyOutput> PolicyOutputs;
    IGraphNode* ValueNode = nullptr;
    FloatMatrix* ValueTargets = nullptr;  ///< One column, as are the advantages.
    FloatMatrix* Advantages = nullptr;
    float ValueLossCoefficient = 1.0f;
    float EntropyCoefficient = 0.01f;
    std::vector<ObjectPtr<IMatrix>> MatrixOwners = {};  ///< Kept alive by the loss.
};

/// All of the PPO and A2C losses but the policy term. Its inputs are the policy nodes, then the value node.
class ActorCriticLoss : public Implements<ActorCriticLoss, LossNode, IActorCriticLoss> {
public:
    static bool ValidateParameters(const ActorCriticLossCInfo& info);

    /// Null: the loss is tied to its trainer's matrices.
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* /*name*/, NodeList /*inputs*/) final { return nullptr; }

    float GetPolicyLoss() final { return LastValueOf(policyLossOperation_); }
    float GetValueLoss() final { return LastValueOf(valueLossOperation_); }
    float GetEntropyLoss() final { return LastValueOf(entropyLossOperation_); }
    void ReadBackTerms() final;

protected:
    explicit ActorCriticLoss(const ActorCriticLossCInfo& info);

    /// Records what policy `index` is to maximise in each row. `logProbability` is that of the actions taken: one
    /// column for a choice, one per action dimension for a Gaussian.
    virtual int AddPolicyObjective(size_t index, int logProbability, int advantages) = 0;

private:
    int OnAddOperations(const std::vector<int>& inputs) final;
    /// By reference, because building the operations sets it.
    float LastValueOf(const int& operation);

    std::vector<PolicyOutput> policyOutputs_;
    FloatMatrix* valueTargets_;
    FloatMatrix* advantages_;
    float valueLossCoefficient_;
    float entropyCoefficient_;
    std::vector<ObjectPtr<IMatrix>> matrixOwners_;

    int policyLossOperation_ = kNoOperation;
    int valueLossOperation_ = kNoOperation;
    int entropyLossOperation_ = kNoOperation;
};

}  // namespace Brackenwold

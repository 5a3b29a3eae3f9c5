#pragma once

#include <cstdint>
#include <vector>

#include "graph/losses/actor_critic_loss.h"

namespace Brackenwold {

struct PPOLossCInfo : ActorCriticLossCInfo {
    float ClipEpsilon = 0.2f;
};

/// `GetLoss` is always `kNoLoss`: outside a batch there is nothing to compare the policy with.
class IPPOLoss : public Interface<IPPOLoss, IActorCriticLoss> {
public:
    /// Keeps the probabilities that the policy now gives to the actions, as the denominators of the ratios. The inputs
    /// and the actions must hold the whole trajectory. False when they cannot be computed.
    [[nodiscard]] virtual bool ClearBatchData() = 0;
    /// Selects the `rowCount` rows of the trajectory that `rows` lists or, when it holds one, that start there.
    virtual void SetBatch(const std::vector<int64_t>& rows, int32_t rowCount) = 0;
};

/// The clipped surrogate objective. A Gaussian policy is clipped in each action dimension on its own.
class PPOLoss final : public Implements<PPOLoss, ActorCriticLoss, IPPOLoss> {
public:
    explicit PPOLoss(const PPOLossCInfo& info)
        : Implements(info), clipEpsilon_(info.ClipEpsilon), policies_(info.PolicyOutputs.size()) {}

    float GetLoss() override { return kNoLoss; }
    bool ClearBatchData() override;
    void SetBatch(const std::vector<int64_t>& rows, int32_t rowCount) override;

private:
    struct PPOPolicyState {
        FloatMatrix OldLogProbabilities;
        FloatMatrix BatchOldLogProbabilities;
        int SnapshotOperation = kNoOperation;
    };

    int AddPolicyObjective(size_t index, int logProbability, int advantages) override;

    float clipEpsilon_;
    std::vector<PPOPolicyState> policies_;  // Never resized: operations read the matrices.
};

/// Null, with a log line, when a node or a matrix is missing.
inline ObjectPtr<IPPOLoss> CreatePPOLoss(const PPOLossCInfo& info) {
    return ObjectFactory::CreateObject<PPOLoss>(info);
}

}  // namespace Brackenwold

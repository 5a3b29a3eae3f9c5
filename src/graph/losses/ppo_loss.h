#pragma once

#include <cstdint>
#include <vector>

#include "graph/losses/actor_critic_loss.h"

namespace Brackenwold {

/// A Gaussian policy is clipped in each action dimension on its own.
class PPOLoss final : public Implements<PPOLoss, ActorCriticLoss, IPPOLoss> {
public:
    PPOLoss(const ActorCriticLossCInfo& info, float clipEpsilon)
        : Implements(info), clipEpsilon_(clipEpsilon), policies_(info.PolicyOutputs.size()) {}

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

}  // namespace Brackenwold

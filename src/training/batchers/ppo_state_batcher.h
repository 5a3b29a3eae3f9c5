#pragma once

#include "training/batchers/trajectory_state_batcher.h"

namespace Brackenwold {

struct PPOStateBatcherCInfo : TrajectoryStateBatcherCInfo {
    int32_t EpochCount = 10;  ///< Of the curiosity module.
    float GAELambda = 0.95f;
    bool NormalizeAdvantages = true;
};

/// Computes generalised advantage estimates along each episode list. Its agents must look no steps ahead.
class PPOStateBatcher final : public Implements<PPOStateBatcher, TrajectoryStateBatcher> {
public:
    explicit PPOStateBatcher(const PPOStateBatcherCInfo& info)
        : Implements(info, info.EpochCount, OnMisfit::Train),
          gamma_(info.Gamma),
          gaeLambda_(info.GAELambda),
          normalizeAdvantages_(info.NormalizeAdvantages) {}

private:
    void ComputeTargets(const std::vector<EpisodeList>& lists) override;
    void ComputeAdvantages(int32_t firstRow, const EpisodeList& list);
    void NormalizeAdvantages();

    float gamma_;
    float gaeLambda_;
    bool normalizeAdvantages_;
};

}  // namespace Brackenwold

#pragma once

#include "training/batchers/trajectory_state_batcher.h"

namespace Brackenwold {

struct A2CStateBatcherCInfo : TrajectoryStateBatcherCInfo {
    int32_t LookAheadSteps = 0;  ///< That of the agents.
};

/// A value target is the agent's n-step reward plus the discounted value of the look-ahead state, if there is one.
class A2CStateBatcher final : public Implements<A2CStateBatcher, TrajectoryStateBatcher> {
public:
    explicit A2CStateBatcher(const A2CStateBatcherCInfo& info);

private:
    void ComputeTargets(const std::vector<EpisodeList>& lists) override;

    float discount_;
};

}  // namespace Brackenwold

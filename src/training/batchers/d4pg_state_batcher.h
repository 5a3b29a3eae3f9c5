#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "graph/losses/d4pg_losses.h"
#include "training/batchers/agent_state_batcher.h"

namespace Brackenwold {

/// The last sample of the replay ring, one row per experience. The rows of a sequence are consecutive.
class ID4PGStateBatcherInternal
    : public Interface<ID4PGStateBatcherInternal, IAgentStateBatcherInternal, ID4PGRewardSource> {
public:
    virtual const RowMap& GetObservationRows() const = 0;
    /// Those of the look-ahead states; zeros where there is none.
    virtual const RowMap& GetNextObservationRows() const = 0;
    virtual const FloatMatrix& GetActionRows() const = 0;
    /// What the data store's `UpdatePriority` knows each row's experience by.
    virtual const std::vector<int32_t>& GetTreeIndices() const = 0;
};

struct D4PGStateBatcherCInfo : AgentStateBatcherCInfo {
    int32_t MinExperienceCount = 0;
    int32_t BatchSize = 1;  ///< Sequences per sample.
    int32_t SequenceLength = 1;
};

/// Samples by priority, and leaves the experiences in the store. A row whose values do not fit is reported, and trained
/// on as far as it was written.
class D4PGStateBatcher final : public Implements<D4PGStateBatcher, AgentStateBatcher, ID4PGStateBatcherInternal> {
public:
    explicit D4PGStateBatcher(const D4PGStateBatcherCInfo& info);

    bool ProcessBatches(const std::function<void()>& train) override;

    const FloatMatrix& GetNextStateMask() const override { return nextStateMask_; }
    const FloatMatrix& GetDiscountedRewards() const override { return discountedRewards_; }
    const RowMap& GetObservationRows() const override { return observationRows_; }
    const RowMap& GetNextObservationRows() const override { return nextObservationRows_; }
    const FloatMatrix& GetActionRows() const override { return actionRows_; }
    const std::vector<int32_t>& GetTreeIndices() const override { return treeIndices_; }

private:
    bool SizeRows();
    void SetSampleRow(int32_t row, const SampledExperience& sample);

    int32_t minExperienceCount_;
    int32_t batchSize_;
    int32_t sequenceLength_;

    std::vector<SampledExperience> samples_;
    FloatMatrix nextStateMask_;
    FloatMatrix discountedRewards_;
    FloatMatrix actionRows_;
    std::vector<int32_t> treeIndices_;
    RowMap observationRows_;
    RowMap nextObservationRows_;
};

}  // namespace Brackenwold

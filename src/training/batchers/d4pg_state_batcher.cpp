/*
 * Draws a sample from the data store, copies it into matrices with one row per sampled experience
 * and then calls train. SizeRows must run before SetSampleRow, which writes into the rows it made.
 * Training is skipped when the store holds too few experiences, the sample is empty or the
 * matrices cannot be sized.
 */
#include "training/batchers/d4pg_state_batcher.h"

#include <algorithm>

#include "core/report.h"

namespace Brackenwold {

D4PGStateBatcher::D4PGStateBatcher(const D4PGStateBatcherCInfo& info)
    : Implements(info),
      minExperienceCount_(std::max(info.MinExperienceCount, info.BatchSize)),
      batchSize_(info.BatchSize),
      sequenceLength_(info.SequenceLength) {}

bool D4PGStateBatcher::ProcessBatches(const std::function<void()>& train) {
    if (dataStore_->GetExperienceCount(agentId_) < minExperienceCount_) {
        return false;
    }
    dataStore_->SampleExperiences(agentId_, batchSize_, sequenceLength_, samples_, sessionStarts_);
    if (samples_.empty() || !SizeRows()) {
        return false;
    }
    for (int32_t row = 0; row < std::ssize(samples_); ++row) {
        SetSampleRow(row, samples_[row]);
    }
    train();
    return true;
}

bool D4PGStateBatcher::SizeRows() {
    const Experience& first = *samples_.front().Experience;
    const auto rowCount = static_cast<int32_t>(samples_.size());
    const auto actionWidth = static_cast<int32_t>(first.Actions.IsEmpty() ? 0 : (*first.Actions.begin()).Values.size());
    treeIndices_.resize(samples_.size());
    // The next rows are also shaped by the first sample's observations, because its look-ahead map
    // may be empty and would then give no keys.
    return ZeroRows(observationRows_, rowCount, first.Observations) &&
           ZeroRows(nextObservationRows_, rowCount, first.Observations) && ZeroRows(nextStateMask_, rowCount, 1) &&
           ZeroRows(discountedRewards_, rowCount, 1) && ZeroRows(actionRows_, rowCount, actionWidth);
}

void D4PGStateBatcher::SetSampleRow(int32_t row, const SampledExperience& sample) {
    const Experience& experience = *sample.Experience;
    // The mask tells a real look-ahead state from the zeros that stand for none.
    nextStateMask_(row, 0) = experience.LookAheadObservations.IsEmpty() ? 0.0f : 1.0f;
    discountedRewards_(row, 0) = experience.DiscountedReward;
    treeIndices_[row] = sample.TreeIndex;
    // A misfit here leaves the action row zero, though mask, reward and tree index are already
    // set.
    if (!SetRow(row, observationRows_, experience.Observations) ||
        !SetRow(row, nextObservationRows_, experience.LookAheadObservations)) {
        return;
    }
    if (experience.Actions.EntryCount() == 1) {
        SetRow(row, actionRows_, (*experience.Actions.begin()).Values);
    } else {
        ReportWarning(this, "SetRow") << "D4PG agent must have exactly one recorded action per experience";
    }
}

}  // namespace Brackenwold

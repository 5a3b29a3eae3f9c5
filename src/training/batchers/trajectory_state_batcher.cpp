/*
 * Turns the stored episode lists of one agent id into one training step. The experiences become
 * matrix rows in list order, the curiosity module trains on them, the value node is evaluated for
 * the look-ahead and the current observations, and a derived class computes the targets before
 * `train` runs. `sessionStarts_` marks the row where each list begins and has to be set before any
 * of this. If a step fails, the agent's stored experiences are cleared.
 */
#include "training/batchers/trajectory_state_batcher.h"

#include <algorithm>

#include "core/report.h"

namespace Brackenwold {

// A trajectory size below 1 is raised to 1, so that an empty store ends `ProcessBatches` early and
// `FillRows` has a first experience to take the layout from.
TrajectoryStateBatcher::TrajectoryStateBatcher(const TrajectoryStateBatcherCInfo& info, int32_t curiosityEpochCount,
                                               OnMisfit onMisfit)
    : Implements(info),
      context_(info.Context),
      curiosityModule_(info.CuriosityModule),
      valueNode_(info.Graph->GetNode(info.ValueNodeName)),
      bufferInputs_(FindBufferInputs(info.Graph)),
      hostState_(info.Graph),
      trajectorySize_(std::max(info.TrajectorySize, 1)),
      curiosityEpochCount_(curiosityEpochCount),
      onMisfit_(onMisfit) {
    AddActionEntries(actionEntries_, curiosityModule_.Get(), info.Graph, info.PolicyNodeNames);
}

bool TrajectoryStateBatcher::ProcessBatches(const std::function<void()>& train) {
    int32_t count = 0;
    const std::vector<EpisodeList>& lists = dataStore_->GetEpisodeLists(agentId_, count);
    if (count < trajectorySize_) {
        return false;
    }
    sessionStarts_.clear();
    int64_t rowCount = 0;
    for (const EpisodeList& list : lists) {
        // Lists of 3 and 2 experiences start at rows 0 and 3 and give 5 rows.
        sessionStarts_.push_back(rowCount);
        rowCount += std::ssize(list);
    }
    if (rowCount != count) {
        ReportError(this) << "Bookkeeping error";
        return false;
    }
    if (!TrainOn(lists, count, train)) {
        dataStore_->ClearAgentExperiences(agentId_, false);
        return false;
    }
    return true;
}

bool TrajectoryStateBatcher::TrainOn(const std::vector<EpisodeList>& lists, int32_t rowCount,
                                     const std::function<void()>& train) {
    if (!FillRows(lists, rowCount) || (curiosityModule_ && !TrainCuriosity())) {
        return false;
    }
    const BufferInputSwap inputs(bufferInputs_);
    // Held until the function returns, so the agents' memory stays out of `train` as well and
    // comes back on failure too.
    const auto restoreHostState = hostState_.SetAside();
    inputs.Set(lookAheadObservationRows_);
    if (!EvaluateValues(lookAheadValues_)) {
        return false;
    }
    // The current observations come second, because `train` needs them in the inputs.
    inputs.Set(observationRows_);
    if (!EvaluateValues(currentValues_)) {
        return false;
    }
    ComputeTargets(lists);
    SetBatch({0}, rowCount);
    train();
    return true;
}

bool TrajectoryStateBatcher::FillRows(const std::vector<EpisodeList>& lists, int32_t rowCount) {
    const ValueMap& layout = FirstExperience(lists)->Observations;
    if (!ZeroRows(observationRows_, rowCount, layout) || !ZeroRows(lookAheadObservationRows_, rowCount, layout) ||
        (curiosityModule_ && !ZeroRows(nextObservationRows_, rowCount, layout)) ||
        !ZeroRows(actionEntries_, rowCount) || !ZeroRows(valueTargets_, rowCount, 1) ||
        !ZeroRows(advantages_, rowCount, 1)) {
        return false;
    }
    int32_t row = 0;
    for (const EpisodeList& list : lists) {
        for (const Experience& experience : list) {
            // The row is filled and counted before the policy on misfits is asked, so a tolerated
            // misfit does not shift the rows after it.
            if (!SetExperienceRow(row++, experience) && onMisfit_ == OnMisfit::Discard) {
                return false;
            }
        }
    }
    return true;
}

// Stops at the first part that does not fit; under `OnMisfit::Train` the parts after it stay as
// `FillRows` prepared them. Without next observations, the current ones stand in.
bool TrajectoryStateBatcher::SetExperienceRow(int32_t row, const Experience& experience) {
    const ValueMap& next =
        experience.NextObservations.IsEmpty() ? experience.Observations : experience.NextObservations;
    return SetRow(row, observationRows_, experience.Observations) &&
           (!curiosityModule_ || SetRow(row, nextObservationRows_, next)) &&
           SetRow(row, lookAheadObservationRows_, experience.LookAheadObservations) &&
           SetActionRow(actionEntries_, row, experience.Actions);
}

bool TrajectoryStateBatcher::TrainCuriosity() {
    // One input serves all epochs, and `CuriosityReward` later reads the rewards by the same row
    // numbers.
    if (!curiosityModule_->SetInput(observationRows_, nextObservationRows_, actionEntries_, sessionStarts_)) {
        return false;
    }
    for (int32_t epoch = 0; epoch < curiosityEpochCount_; ++epoch) {
        curiosityModule_->Train();
    }
    return true;
}

bool TrajectoryStateBatcher::EvaluateValues(FloatMatrix& values) {
    values = context_->ExecuteGraph(valueNode_.Get());
    // `FillRows` has already given `valueTargets_` one row per experience and one column, so its
    // shape is the one that `ComputeTargets` can index.
    if (values.Shape() != valueTargets_.Shape()) {
        ReportError(this) << "Expected " << valueTargets_.Shape() << " values, got " << values.Shape()
                          << ". Check that an observation was recorded for each input";
        return false;
    }
    return true;
}

float TrajectoryStateBatcher::CuriosityReward(int32_t row) const {
    return curiosityModule_ ? curiosityModule_->GetRewards()(row, 0) : 0.0f;
}

// The same rows go into each matrix, so that a target, an advantage and an action in one batch row
// belong to one experience.
void TrajectoryStateBatcher::SetBatch(const std::vector<int64_t>& rows, int32_t rowCount) {
    CopyBatchRows(valueTargets_, valueTargetBatch_, rows, rowCount);
    CopyBatchRows(advantages_, advantageBatch_, rows, rowCount);
    for (auto& [key, entry] : actionEntries_) {
        CopyBatchRows(entry.Values, entry.BatchValues, rows, rowCount);
    }
}

}  // namespace Brackenwold

/*
 * Computes PPO's clipped objective from the ratio between the current and the old probabilities of
 * the actions taken. `AddPolicyObjective` records the operations, `ClearBatchData` runs their log
 * probabilities to take a snapshot, and `SetBatch` copies a batch's rows of it into the matrix
 * that the ratio reads. The snapshot must therefore precede the batches, and each batch must be
 * set before its loss is run.
 */
#include "graph/losses/ppo_loss.h"

#include <algorithm>

#include "core/exception_barrier.h"
#include "core/report.h"
#include "graph/losses/batch_selection.h"

namespace Brackenwold {
namespace {

/// Keeps the ratio finite in single precision.
constexpr float kMaxLogRatio = 85.0f;

bool NamesOnlyRowsBelow(int32_t limit, const std::vector<int64_t>& rows, int32_t rowCount) {
    if (rows.size() == 1) {
        // A single entry stands for a run of consecutive rows: with a limit of 100 and 32 rows, it
        // may start at 68 at the latest.
        return rowCount > 0 && rows[0] >= 0 && rows[0] <= limit - rowCount;
    }
    const auto exists = [&](int64_t row) { return row >= 0 && row < limit; };
    return std::ssize(rows) == rowCount && std::all_of(rows.begin(), rows.end(), exists);
}

}  // namespace

bool PPOLoss::ClearBatchData() {
    return Guard([&] {
        // Building the operations is what sets each policy's `SnapshotOperation`.
        if (BuildOperations() == kNoOperation) {
            return false;
        }
        OnPreExecute();
        for (PPOPolicyState& policy : policies_) {
            policy.OldLogProbabilities = Context().ExecuteGraph(policy.SnapshotOperation);
            if (policy.OldLogProbabilities.IsEmpty()) {
                return false;
            }
        }
        return true;
    });
}

void PPOLoss::SetBatch(const std::vector<int64_t>& rows, int32_t rowCount) {
    for (PPOPolicyState& policy : policies_) {
        if (NamesOnlyRowsBelow(policy.OldLogProbabilities.Rows(), rows, rowCount)) {
            SelectBatchRows(policy.OldLogProbabilities, policy.BatchOldLogProbabilities, rows, rowCount);
        } else {
            ReportError(this) << "Invalid batch rows";
            policy.BatchOldLogProbabilities = FloatMatrix();
        }
    }
}

int PPOLoss::AddPolicyObjective(size_t index, int logProbability, int advantages) {
    IEngineContext& context = Context();
    PPOPolicyState& policy = policies_[index];
    policy.SnapshotOperation = logProbability;

    const int logRatio = context.Subtract(logProbability, context.MakeInput(&policy.BatchOldLogProbabilities));
    const int ratio = context.Exp(context.Minimum(context.MakeInput(kMaxLogRatio), logRatio));
    const int capped = context.Minimum(ratio, context.MakeInput(1.0f + clipEpsilon_));
    const int clipped = context.Maximum(context.MakeInput(1.0f - clipEpsilon_), capped);
    const int unclippedObjective = context.Multiply(advantages, ratio);
    // With an epsilon of 0.2 and a ratio of 1.5, an advantage of 2 gives min(3, 2.4) = 2.4, while
    // an advantage of -2 gives min(-3, -2.4) = -3. The clip thus limits gains but not losses.
    return context.Minimum(unclippedObjective, context.Multiply(advantages, clipped));
}

}  // namespace Brackenwold

#include "graph/losses/ppo_loss.h"

#include "graph/losses/batch_selection.h"

namespace Brackenwold {
namespace {

/// Keeps the ratio finite in single precision.
constexpr float kMaxLogRatio = 85.0f;

}  // namespace

bool PPOLoss::ClearBatchData() {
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
}

void PPOLoss::SetBatch(const std::vector<int64_t>& rows, int32_t rowCount) {
    for (PPOPolicyState& policy : policies_) {
        SelectBatchRows(policy.OldLogProbabilities, policy.BatchOldLogProbabilities, rows, rowCount);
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
    return context.Minimum(unclippedObjective, context.Multiply(advantages, clipped));
}

}  // namespace Brackenwold

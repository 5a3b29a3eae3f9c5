/*
 * Trains an actor-critic pair with a PPO loss over whole trajectories. The constructor joins a
 * batcher and the loss and hands both to the base class, which calls back through the two
 * overrides. For each trajectory the loss is cleared and the epochs run; for each batch the loss
 * is told which rows it holds.
 */
#include "training/trainers/ppo_trainer.h"

#include "graph/nodes/node_checks.h"
#include "training/batchers/ppo_state_batcher.h"

namespace Brackenwold {

class PPOTrainerSerializer final : public ActorCriticTrainerSerializer {
    using ActorCriticTrainerSerializer::ActorCriticTrainerSerializer;
};

bool PPOTrainer::ValidateParameters(const PPOTrainerCInfo& info) {
    // The checks stop at the first that fails, and the base class goes first. A lambda of 0 or NaN
    // is refused, while 1 is accepted.
    return ActorCriticTrainer::ValidateParameters(info) &&
           Require(info.BatchSize >= 0,
                   "Batch size must be >= 0. A value of 0 will not split the trajectory into smaller batches before "
                   "training") &&
           Require(info.TrajectorySize > 0, "Trajectory size must be greater than 0") &&
           Require(info.EpochCount > 0, "Epoch count must be greater than 0") &&
           Require(info.GAELambda > 0.0f && info.GAELambda <= 1.0f, "GAE lambda must be in the range (0..1]");
}

// The batcher discounts, so the agents need not.
PPOTrainer::PPOTrainer(const PPOTrainerCInfo& info)
    : Implements(info, AgentSettings{.LookAheadSteps = 0, .Gamma = 1.0f, .UsePrioritizedReplay = false}),
      batchSize_(info.BatchSize),
      epochCount_(info.EpochCount) {
    // The order matters: the loss is built on the batcher, and `SetUp` needs them both.
    const auto batcher = ObjectFactory::MakeObject<PPOStateBatcher>(PPOStateBatcherCInfo{
        BatcherHead(info, info.TrajectorySize), info.EpochCount, info.GAELambda, info.NormalizeAdvantages});
    ppoLoss_ = ObjectFactory::CreateObject<PPOLoss>(LossHead(info, "PPO Loss", *batcher), info.ClipEpsilon);
    SetUp(info, batcher.Get(), ppoLoss_.Get());
}

void PPOTrainer::TrainOnTrajectory() {
    // No epoch runs when the loss cannot clear its data.
    if (ppoLoss_->ClearBatchData()) {
        RunEpochs(epochCount_, batchSize_);
    }
}

void PPOTrainer::OnTrainingBatch(const std::vector<int64_t>& rows, int32_t rowCount) {
    ActorCriticTrainer::OnTrainingBatch(rows, rowCount);
    // For a block `rows` holds only the first row, so the loss needs the count as well.
    ppoLoss_->SetBatch(rows, rowCount);
}

ResultCode PPOTrainer::Serialize(IMemoryBuffer* buffer) {
    return SerializeWith<PPOTrainerSerializer>(*this, buffer);
}

ResultCode PPOTrainer::Deserialize(IMemoryBuffer* buffer) {
    return DeserializeWith<PPOTrainerSerializer>(*this, buffer);
}

}  // namespace Brackenwold

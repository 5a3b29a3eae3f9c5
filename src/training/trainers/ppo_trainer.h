/*
 * Declares the trainer that adds a PPO loss, an epoch count and a batch size to the actor-critic
 * base.
 */
#pragma once

#include "graph/losses/ppo_loss.h"
#include "training/trainers/actor_critic_trainer.h"

namespace Brackenwold {

class PPOTrainer final : public Implements<PPOTrainer, ActorCriticTrainer, IPPOTrainer> {
public:
    static bool ValidateParameters(const PPOTrainerCInfo& info);
    explicit PPOTrainer(const PPOTrainerCInfo& info);

    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

private:
    void TrainOnTrajectory() override;
    void OnTrainingBatch(const std::vector<int64_t>& rows, int32_t rowCount) override;

    // Kept by its own interface, because the overrides above clear it and tell it the batch.
    ObjectPtr<IPPOLoss> ppoLoss_;
    int32_t batchSize_;
    int32_t epochCount_;
};

}  // namespace Brackenwold

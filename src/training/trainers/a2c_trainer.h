/*
 * Declares the A2C variant of the shared actor-critic trainer, which adds its own parameter check
 * and record and goes over a trajectory once.
 */
#pragma once

#include "training/trainers/actor_critic_trainer.h"

namespace Brackenwold {

class A2CTrainer final : public Implements<A2CTrainer, ActorCriticTrainer, IA2CTrainer> {
public:
    static bool ValidateParameters(const A2CTrainerCInfo& info);
    explicit A2CTrainer(const A2CTrainerCInfo& info);

    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

private:
    // One epoch means one update per trajectory.
    void TrainOnTrajectory() override { RunEpochs(/*epochCount=*/1, /*batchSize=*/0); }
};

}  // namespace Brackenwold

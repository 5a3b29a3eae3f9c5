#pragma once

#include <cstdint>
#include <vector>

#include "core/serializer.h"
#include "graph/losses/actor_critic_loss.h"
#include "training/batchers/trajectory_state_batcher.h"
#include "training/trainers/rl_trainer.h"

namespace Brackenwold {

/// What the PPO and A2C trainers share: a batcher prepares the trajectory, and an inner trainer minimises a loss that
/// reads the batcher's matrices. A derived constructor makes its batcher and its loss, and calls `SetUp`.
class ActorCriticTrainer : public Implements<ActorCriticTrainer, RLTrainer, IActorCriticTrainer> {
public:
    static bool ValidateParameters(const ActorCriticTrainerCInfo& info);

    int32_t GetGenerationCount() const final { return innerTrainer_ ? innerTrainer_->GetGenerationCount() : -1; }
    float GetLoss() final { return innerTrainer_ ? innerTrainer_->GetLoss() : kNoLoss; }
    void Reset() final;
    void Step() final;

    float GetPolicyLoss() final { return loss_ ? loss_->GetPolicyLoss() : kNoLoss; }
    float GetValueLoss() final { return loss_ ? loss_->GetValueLoss() : kNoLoss; }
    float GetEntropyLoss() final { return loss_ ? loss_->GetEntropyLoss() : kNoLoss; }

protected:
    ActorCriticTrainer(const ActorCriticTrainerCInfo& info, const AgentSettings& agentSettings);

    /// The heads of the creation infos of the batcher and of the loss.
    TrajectoryStateBatcherCInfo BatcherHead(const ActorCriticTrainerCInfo& info, int32_t trajectorySize) const;
    static ActorCriticLossCInfo LossHead(const ActorCriticTrainerCInfo& info, const char* name,
                                         ITrajectoryStateBatcher& batcher);
    void SetUp(const ActorCriticTrainerCInfo& info, ITrajectoryStateBatcher* batcher, IActorCriticLoss* loss);

    /// Called while the graph's inputs hold the whole trajectory.
    virtual void TrainOnTrajectory() = 0;
    /// Makes one update per epoch.
    void RunEpochs(int32_t epochCount, int32_t batchSize);
    /// Readies the matrices that the loss reads for the batch that is now in the graph's inputs.
    virtual void OnTrainingBatch(const std::vector<int64_t>& rows, int32_t rowCount);

private:
    friend class ActorCriticTrainerSerializer;

    ObjectPtr<ITrajectoryStateBatcher> stateBatcher_;
    ObjectPtr<IActorCriticLoss> loss_;
    ObjectPtr<IGradientDescentTrainer> innerTrainer_;  // Null when the graph has nothing to train.
    int64_t rowsLeft_ = 0;                             // In the epochs that are running.
};

/// The generation count, then the inner trainer's record.
class ActorCriticTrainerSerializer : public Serializer {
public:
    ActorCriticTrainerSerializer(MemoryBuffer& buffer, ActorCriticTrainer& trainer)
        : Serializer(0, buffer), innerTrainer_(trainer.innerTrainer_.Get()) {}

    ResultCode Serialize() final;
    ResultCode Deserialize() final;

private:
    IGradientDescentTrainer* innerTrainer_;
};

}  // namespace Brackenwold

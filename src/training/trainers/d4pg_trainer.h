/*
 * Declares the trainer that joins the D4PG networks, the batcher that samples experience, and one
 * gradient descent trainer each for actor and critic. Step drives them in a fixed order, critic
 * before actor, and the generation count decides when the actor starts and when the targets move.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "graph/losses/d4pg_losses.h"
#include "training/batchers/d4pg_state_batcher.h"
#include "training/batchers/recurrent_state_swap.h"
#include "training/trainers/d4pg_networks.h"
#include "training/trainers/rl_trainer.h"

namespace Brackenwold {

class D4PGTrainer final : public Implements<D4PGTrainer, RLTrainer, ID4PGTrainer> {
public:
    static bool ValidateParameters(const D4PGTrainerCInfo& info);
    explicit D4PGTrainer(const D4PGTrainerCInfo& info);

    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

    int32_t GetGenerationCount() const override { return generationCount_; }
    // The general loss is the actor's; the critic's has its own getter.
    float GetLoss() override { return GetActorLoss(); }
    void Reset() override;
    void Step() override;

    float GetActorLoss() override { return actorTrainer_ ? actorTrainer_->GetLoss() : kNoLoss; }
    float GetCriticLoss() override { return criticTrainer_ ? criticTrainer_->GetLoss() : kNoLoss; }

private:
    friend class D4PGTrainerSerializer;

    /// False, changing nothing, unless there is data for exactly these inputs.
    static bool SetData(const BufferInputMap& inputs, const RowMap& data);

    void TrainOnSample();
    bool TrainCritic(const TrainingMethod& method);
    void TrainActor(const TrainingMethod& method);
    void UpdatePriorities(const std::vector<int64_t>& rows, int32_t rowCount);

    // Empty when building failed, which the serializer checks before it touches a graph.
    std::optional<D4PGNetworks> networks_;
    // Holds on to the host's actor, whose recurrent state is set aside while the actor is trained.
    RecurrentStateSwap hostState_;
    // These are null without the networks, and the actor's trainer also when the actor has no weights.
    ObjectPtr<ID4PGStateBatcherInternal> stateBatcher_;
    ObjectPtr<ID4PGCriticLossInternal> criticLoss_;
    ObjectPtr<IGradientDescentTrainer> criticTrainer_;
    ObjectPtr<IGradientDescentTrainer> actorTrainer_;

    // A value of 0 or less trains the actor from the first sample.
    int32_t actorStartGeneration_;
    int32_t syncGenerationCount_;
    float syncLerpPercent_;
    // Counts samples on which the critic was trained successfully, not calls of Step.
    int32_t generationCount_ = 0;
};

}  // namespace Brackenwold

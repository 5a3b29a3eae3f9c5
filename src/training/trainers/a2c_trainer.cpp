/*
 * Sets up advantage actor-critic training by checking the parameters, building a batcher that
 * looks ahead a set number of steps and a loss that reads its results, and handing both to the
 * shared base, which does the training.
 */
#include "training/trainers/a2c_trainer.h"

#include "graph/losses/a2c_loss.h"
#include "graph/nodes/node_checks.h"
#include "training/batchers/a2c_state_batcher.h"

namespace Brackenwold {

class A2CTrainerSerializer final : public ActorCriticTrainerSerializer {
    using ActorCriticTrainerSerializer::ActorCriticTrainerSerializer;
};

bool A2CTrainer::ValidateParameters(const A2CTrainerCInfo& info) {
    return ActorCriticTrainer::ValidateParameters(info) &&
           Require(info.LookAheadSteps >= 0, "look ahead steps must be >= 0");
}

A2CTrainer::A2CTrainer(const A2CTrainerCInfo& info)
    : Implements(info, AgentSettings{info.LookAheadSteps, info.Gamma, /*UsePrioritizedReplay=*/false}) {
    const auto batcher = ObjectFactory::MakeObject<A2CStateBatcher>(
        A2CStateBatcherCInfo{BatcherHead(info, info.TrajectorySize), info.LookAheadSteps});
    // The batcher has to exist first, because `LossHead` takes the addresses of its matrices.
    // `SetUp` stores both objects, which keeps them alive after this constructor.
    SetUp(info, batcher.Get(), ObjectFactory::CreateObject<A2CLoss>(LossHead(info, "A2C Loss", *batcher)).Get());
}

ResultCode A2CTrainer::Serialize(IMemoryBuffer* buffer) {
    return SerializeWith<A2CTrainerSerializer>(*this, buffer);
}

ResultCode A2CTrainer::Deserialize(IMemoryBuffer* buffer) {
    return DeserializeWith<A2CTrainerSerializer>(*this, buffer);
}

}  // namespace Brackenwold

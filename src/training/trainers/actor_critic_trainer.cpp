/*
 * Trains a policy and a value estimate together on recorded agent experience. Construction wires a
 * batcher, a loss that points into the batcher's matrices, and an inner gradient descent trainer.
 * A step lets the batcher prepare a trajectory and calls back into the derived class, which runs
 * epochs on the inner trainer; that trainer's batch callbacks then select the matching rows for
 * the loss. `SetUp` must have run before a step can train anything.
 */
#include "training/trainers/actor_critic_trainer.h"

#include "core/exception_barrier.h"
#include "graph/nodes/node_checks.h"

namespace Brackenwold {

bool ActorCriticTrainer::ValidateParameters(const ActorCriticTrainerCInfo& info) {
    // Empty policy names are left to the loop below, which can log the index of the one at fault.
    if (!RLTrainer::ValidateParameters(info, EmptyPolicyNames::LeftToTrainer) ||
        !Require(Cast<IGraphInternal>(info.Graph), "Invalid graph")) {
        return false;
    }
    for (int32_t i = 0; i < info.PolicyNodeCount; ++i) {
        const char* name = info.PolicyNodeNames[i];
        if (!*name) {
            Report(LogLevel::Error) << "ValidateParameters - Invalid policy node name for index " << i;
            return false;
        }
        if (!info.Graph->GetNode(name)) {
            Report(LogLevel::Error) << "ValidateParameters - Could not find policy node '" << name << "'";
            return false;
        }
    }
    if (!Require(info.ValueNodeName && *info.ValueNodeName, "Invalid value node name")) {
        return false;
    }
    const ObjectPtr<IGraphNode> valueNode = info.Graph->GetNode(info.ValueNodeName);
    if (!valueNode) {
        Report(LogLevel::Error) << "ValidateParameters - Could not find value node '" << info.ValueNodeName << "'";
        return false;
    }
    // The critic estimates a single number per state, which the loss compares with one value
    // target.
    if (valueNode->GetOutputDimension() != 1) {
        Report(LogLevel::Error) << "ValidateParameters - Value node must have an output dimension of 1. Got "
                                << valueNode->GetOutputDimension();
        return false;
    }
    return true;
}

ActorCriticTrainer::ActorCriticTrainer(const ActorCriticTrainerCInfo& info, const AgentSettings& agentSettings)
    : Implements(info, agentSettings) {
    // The curiosity module's actions must be batched too. The names are added here because
    // `BatcherHead`, called later by the derived constructor, passes the set on. The loss covers
    // only the policy nodes in `info`.
    if (const auto* curiosityModule = Cast<ICuriosityModuleInternal>(info.CuriosityModule)) {
        const std::vector<std::string> names = curiosityModule->GetActionNames();
        policyNodeNames_.insert(names.begin(), names.end());
    }
}

TrajectoryStateBatcherCInfo ActorCriticTrainer::BatcherHead(const ActorCriticTrainerCInfo& info,
                                                            int32_t trajectorySize) const {
    return {{info.AgentDataStore, info.AgentName},
            info.Context,
            info.Graph,
            info.CuriosityModule,
            policyNodeNames_,
            info.ValueNodeName,
            trajectorySize,
            info.Gamma};
}

ActorCriticLossCInfo ActorCriticTrainer::LossHead(const ActorCriticTrainerCInfo& info, const char* name,
                                                  ITrajectoryStateBatcher& batcher) {
    // The nodes are the graph's, which keeps them alive.
    std::vector<PolicyOutput> policies;
    for (int32_t i = 0; i < info.PolicyNodeCount; ++i) {
        const char* policyName = info.PolicyNodeNames[i];
        // `at` throws if the batcher has no entry for this name. The loss keeps addresses inside
        // the batcher, so the batcher must outlive it.
        ActionEntry& actions = batcher.GetActionEntries().at(HashString(policyName));
        policies.push_back({info.Graph->GetNode(policyName).Get(), &actions.BatchValues});
    }
    return {{name, info.Context},       std::move(policies),      info.Graph->GetNode(info.ValueNodeName).Get(),
            &batcher.GetValueTargets(), &batcher.GetAdvantages(), info.ValueLossCoefficient,
            info.EntropyCoefficient};
}

void ActorCriticTrainer::SetUp(const ActorCriticTrainerCInfo& info, ITrajectoryStateBatcher* batcher,
                               IActorCriticLoss* loss) {
    stateBatcher_ = batcher;
    loss_ = loss;
    innerTrainer_ = MakeInnerTrainer(info, info.Graph, loss);
    if (auto* batches = Cast<ILossTrainerInternal>(innerTrainer_.Get())) {
        batches->SetPreBatchCallback([this](const auto& rows, int32_t rowCount) { OnTrainingBatch(rows, rowCount); });
        batches->SetPostBatchCallback([this](const auto& /*rows*/, int32_t rowCount) {
            rowsLeft_ -= rowCount;
            // Reads the loss terms back once per run, after the last batch. With 2 epochs of 100
            // rows in batches of 50, the count goes from 200 to 0 on the fourth batch. It reaches
            // 0 only if the batches cover exactly the rows counted in `RunEpochs`.
            if (rowsLeft_ == 0) {
                loss_->ReadBackTerms();
            }
        });
    }
}

void ActorCriticTrainer::Reset() {
    if (innerTrainer_) {
        innerTrainer_->Reset();
    }
}

void ActorCriticTrainer::Step() {
    Guard([&] {
        // Without an inner trainer the batcher is not run and the experiences stay. They are
        // cleared only after `ProcessBatches` returns true, since training reads what was prepared
        // from them.
        if (innerTrainer_ && stateBatcher_->ProcessBatches([this] { TrainOnTrajectory(); })) {
            dataStore_->ClearAgentExperiences(agentId_, false);
        }
    });
}

void ActorCriticTrainer::RunEpochs(int32_t epochCount, int32_t batchSize) {
    // Set before `Train`, whose callbacks count it down. The cast comes before the product, so
    // 100,000 epochs of 50,000 rows give 5,000,000,000 without overflowing 32 bits.
    rowsLeft_ = int64_t{epochCount} * stateBatcher_->GetRowCount();
    innerTrainer_->SetTrainingMethod(SequentialMethod(stateBatcher_->GetSessionStarts(), batchSize));
    innerTrainer_->Train(epochCount);
}

void ActorCriticTrainer::OnTrainingBatch(const std::vector<int64_t>& rows, int32_t rowCount) {
    stateBatcher_->SetBatch(rows, rowCount);
}

ResultCode ActorCriticTrainerSerializer::Serialize() {
    Serializer::Serialize();
    // There is no inner trainer when the graph has nothing to train, and so no inner record to
    // write.
    if (!innerTrainer_) {
        ReportError(this) << "Invalid trainer";
        return ResultCode::InvalidObject;
    }
    buffer_.WriteInt(innerTrainer_->GetGenerationCount());
    return innerTrainer_->Serialize(&buffer_);
}

ResultCode ActorCriticTrainerSerializer::Deserialize() {
    Serializer::Deserialize();
    if (!innerTrainer_) {
        ReportError(this) << "Invalid trainer";
        return ResultCode::InvalidObject;
    }
    buffer_.ReadInt();  // The generation count, which the inner record repeats.
    return innerTrainer_->Deserialize(&buffer_);
}

}  // namespace Brackenwold

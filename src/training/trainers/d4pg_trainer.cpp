/*
 * Trains the host's actor and a distributional critic on samples of prioritized experience. Each
 * step passes samples from the state batcher to the critic's trainer first, then, once enough
 * generations have passed, to the actor's. The critic's loss compares the critic with the target
 * critic, and its errors go back to the data store as new priorities. The actor's loss reads a
 * copy of the critic that is attached to the actor's output, so that copy is refreshed after each
 * critic pass. The target networks follow at fixed intervals of generations.
 */
#include "training/trainers/d4pg_trainer.h"

#include <algorithm>

#include "core/serializer.h"
#include "graph/losses/batch_selection.h"
#include "graph/nodes/node_checks.h"
#include "training/batchers/look_ahead_discount.h"

namespace Brackenwold {

/// The generation count, then the graphs that the trainer built. The actor is the host's to save.
class D4PGTrainerSerializer final : public Serializer {
public:
    D4PGTrainerSerializer(MemoryBuffer& buffer, D4PGTrainer& trainer) : Serializer(0, buffer), trainer_(trainer) {}

    ResultCode Serialize() override {
        Serializer::Serialize();
        if (!HasGraphs()) {
            return ResultCode::InvalidObject;
        }
        buffer_.WriteInt(trainer_.generationCount_);
        return ForEachGraph(&ISerializable::Serialize, buffer_);
    }

    ResultCode Deserialize() override {
        Serializer::Deserialize();
        if (!HasGraphs()) {
            return ResultCode::InvalidObject;
        }
        // Read in the order of writing: the count, then the graphs in the order that ForEachGraph
        // visits them.
        const int32_t generationCount = buffer_.ReadInt();
        if (generationCount < 0) {
            ReportError(this) << "Invalid generation count";
            return ResultCode::InvalidData;
        }

        // Each graph takes its record as it comes, so those before a damaged one are put back.
        const auto backup = ObjectFactory::MakeObject<MemoryBuffer>();
        if (const ResultCode result = ForEachGraph(&ISerializable::Serialize, *backup); result != ResultCode::Success) {
            return result;
        }
        const ResultCode result = ForEachGraph(&ISerializable::Deserialize, buffer_);
        if (result == ResultCode::Success) {
            // The count is taken only along with all four graphs, so a refused record leaves the
            // trainer's progress as it was.
            trainer_.generationCount_ = generationCount;
        } else {
            // The backup is read from its start, because its records cover all the graphs and not
            // just the damaged one. The caller still gets the first failure, not the outcome of
            // putting the graphs back.
            backup->ResetReadPosition();
            ForEachGraph(&ISerializable::Deserialize, *backup);
        }
        return result;
    }

private:
    bool HasGraphs(SourceLocation where = {}) const {
        if (!trainer_.networks_) {
            ReportError(this, where) << "Invalid trainer";
        }
        return trainer_.networks_.has_value();
    }

    // Saving, loading and backing up share this walk, so they cannot disagree about the order of
    // the records. It stops at the first failure, with the earlier graphs already processed. The
    // networks must exist.
    ResultCode ForEachGraph(ResultCode (ISerializable::*operation)(IMemoryBuffer*), MemoryBuffer& buffer) const {
        const D4PGNetworks& networks = *trainer_.networks_;
        for (ISerializable* graph : {networks.Critic.Get(), networks.CriticOnActor.Get(), networks.TargetCritic.Get(),
                                     networks.TargetActor.Get()}) {
            if (const ResultCode result = (graph->*operation)(&buffer); result != ResultCode::Success) {
                return result;
            }
        }
        return ResultCode::Success;
    }

    D4PGTrainer& trainer_;
};

// The chain stops at the first failed check, so the actor is known to be valid before its outputs
// are counted. One output is required because the networks take output 0 as the whole action.
// Writing the range checks as what must hold also refuses NaN.
bool D4PGTrainer::ValidateParameters(const D4PGTrainerCInfo& info) {
    const auto* actor = Cast<IGraphInternal>(info.ActorGraph);
    return RLTrainer::ValidateParameters(info, EmptyPolicyNames::Refuse) && Require(actor, "Invalid actor graph") &&
           Require(actor->GetOutputNodes().size() == 1, "Graph should have exactly one output node") &&
           Require(info.MinValue < info.MaxValue, "Max value must be greater than min value") &&
           Require(info.BatchSize > 0, "Batch size must be greater than 0") &&
           Require(info.SyncGenerationCount > 0, "Sync generation count must be greater than 0") &&
           Require(info.SyncLerpPercent > 0.0f && info.SyncLerpPercent <= 1.0f,
                   "Sync lerp percent must be between (0..1]") &&
           Require(info.LookAheadSteps >= 0, "look ahead steps must be >= 0") &&
           Require(info.CriticNeuronCount > 0, "Critic neuron count must be greater than 0") &&
           Require(info.AtomCount > 1, "Atom count must be greater than 1");
}

// If the networks cannot be built, the batcher, losses and inner trainers stay null. Step then
// does nothing and the loss getters give kNoLoss.
D4PGTrainer::D4PGTrainer(const D4PGTrainerCInfo& info)
    : Implements(info, AgentSettings{info.LookAheadSteps, info.Gamma, /*UsePrioritizedReplay=*/true}),
      networks_(D4PGNetworks::Build(info)),
      hostState_(info.ActorGraph),
      actorStartGeneration_(info.ActorStartGeneration),
      syncGenerationCount_(info.SyncGenerationCount),
      syncLerpPercent_(info.SyncLerpPercent) {
    if (!networks_) {
        return;
    }
    // Only a recurrent actor needs runs of consecutive rows; for others each row stands alone as a
    // sequence of length 1.
    const int32_t sequenceLength = Cast<IGraphInternal>(info.ActorGraph)->RequiresStepping() ? info.SequenceLength : 1;
    stateBatcher_ = ObjectFactory::MakeObject<D4PGStateBatcher>(D4PGStateBatcherCInfo{
        {info.AgentDataStore, info.AgentName}, info.MinExperienceCount, info.BatchSize, sequenceLength});
    const auto outputOf = [](const ObjectPtr<IGraph>& critic) { return critic->GetOutputNode(0).Get(); };

    // The loss sits on the critic that judges the actor's own action, while the trainer is given
    // the actor's graph.
    const ObjectPtr<ILoss> actorLoss = CreateD4PGActorLoss(
        {{"D4PG Actor Loss", info.Context}, outputOf(networks_->CriticOnActor), info.MinValue, info.MaxValue});
    actorTrainer_ = MakeInnerTrainer(info, info.ActorGraph, actorLoss.Get());

    // The critic learns from recorded actions, with the target critic's view of the next state as
    // its reference. The discount covers the same number of look-ahead steps as the agent
    // settings.
    criticLoss_ = CreateD4PGCriticLoss({{"D4PG Critic Loss", info.Context},
                                        outputOf(networks_->Critic),
                                        outputOf(networks_->TargetCritic),
                                        stateBatcher_.Get(),
                                        info.MinValue,
                                        info.MaxValue,
                                        LookAheadDiscount(info.Gamma, info.LookAheadSteps)});
    criticTrainer_ = MakeInnerTrainer(info, networks_->Critic.Get(), criticLoss_.Get());
    if (auto* batches = Cast<ILossTrainerInternal>(criticTrainer_.Get())) {
        // The critic result is requested before each batch, and the errors are read after it to
        // update the priorities of the same rows.
        batches->SetPreBatchCallback([this](const auto& rows, int32_t n) { criticLoss_->GetCriticResult(rows, n); });
        batches->SetPostBatchCallback([this](const auto& rows, int32_t n) { UpdatePriorities(rows, n); });
    }
}

// New weights go to the critic and actor and on to their copies. The count returns to 0, so the
// actor again waits for its start generation.
void D4PGTrainer::Reset() {
    if (networks_) {
        Guard([&] { networks_->SetRandomWeights(); });
    }
    generationCount_ = 0;
}

void D4PGTrainer::Step() {
    // The actor's trainer is missing when the actor has no weights, and then the critic is not
    // trained either.
    if (criticTrainer_ && actorTrainer_) {
        Guard([&] { stateBatcher_->ProcessBatches([this] { TrainOnSample(); }); });
    }
}

// One sample makes one generation. If the critic fails, the sample is dropped: the actor is not
// trained, the count stays and no targets move.
void D4PGTrainer::TrainOnSample() {
    const TrainingMethod method = SequentialMethod(stateBatcher_->GetSessionStarts(), /*batchSize=*/0);
    if (!TrainCritic(method)) {
        return;
    }
    // The count is compared before it grows. With a start generation of 2, the samples at counts 0
    // and 1 train only the critic, and the third is the first to train the actor.
    if (generationCount_ >= actorStartGeneration_) {
        TrainActor(method);
    }
    // Stops at INT32_MAX, since going past it would overflow a signed integer.
    generationCount_ += generationCount_ < INT32_MAX ? 1 : 0;
    // With an interval of 3, the targets move after generations 3, 6 and 9.
    if (generationCount_ % syncGenerationCount_ == 0) {
        networks_->SyncTargets(syncLerpPercent_);
    }
}

bool D4PGTrainer::TrainCritic(const TrainingMethod& method) {
    // The critic looks at the current state; the target actor picks an action in the next state
    // and the target critic judges it there. If a later call fails, earlier inputs are already
    // filled, but the sample is given up before any training.
    if (!SetData(networks_->CriticInputs, stateBatcher_->GetObservationRows()) ||
        !SetData(networks_->TargetCriticInputs, stateBatcher_->GetNextObservationRows()) ||
        !SetData(networks_->TargetActorInputs, stateBatcher_->GetNextObservationRows())) {
        return false;
    }
    networks_->CurrentActionInput->SetBuffer(stateBatcher_->GetActionRows());
    criticTrainer_->SetTrainingMethod(method);
    criticTrainer_->Train(1);
    // The actor is trained next through this copy, which must have the weights the critic has just
    // learned.
    networks_->CriticOnActor->CopyWeightsFrom(networks_->Critic.Get(), 1.0f);
    return criticTrainer_->GetLoss() != kNoLoss;
}

// Relies on TrainCritic having filled the critic's inputs with the same observations, because the
// critic on the actor reads those inputs too.
void D4PGTrainer::TrainActor(const TrainingMethod& method) {
    const BufferInputSwap inputs(networks_->ActorInputs);
    // Both guards last until the function returns and end in reverse order, the state's before the
    // inputs'.
    const auto restoreHostState = hostState_.SetAside();
    inputs.Set(stateBatcher_->GetObservationRows());
    actorTrainer_->SetTrainingMethod(method);
    actorTrainer_->Train(1);
}

void D4PGTrainer::UpdatePriorities(const std::vector<int64_t>& rows, int32_t rowCount) {
    const FloatMatrix& errors = criticLoss_->GetCriticOperation();
    // Without one error per row of the batch, the old priorities are kept.
    if (errors.Rows() != rowCount) {
        return;
    }
    const std::vector<int32_t>& treeIndices = stateBatcher_->GetTreeIndices();
    for (int32_t i = 0; i < rowCount; ++i) {
        // A batch may take its rows from anywhere in the sample, so the position in the batch is
        // first turned into a sample row. That row's tree index tells the data store which
        // experience to update.
        dataStore_->UpdatePriority(agentId_, treeIndices[DataRowOf(rows, i)], errors(i, 0));
    }
}

bool D4PGTrainer::SetData(const BufferInputMap& inputs, const RowMap& data) {
    if (inputs.size() != data.size()) {
        Report(LogLevel::Error) << "SetData - Mismatch input / data size";
        return false;
    }
    // Equal sizes and every input key found mean that the key sets are equal. Inputs 1 and 2 with
    // data for 1 and 3 pass the size check but fail here. All checks precede the first SetBuffer,
    // so a refusal leaves no input half changed.
    if (!std::all_of(inputs.begin(), inputs.end(), [&](const auto& input) { return data.contains(input.first); })) {
        Report(LogLevel::Error) << "SetData - No observation data for input";
        return false;
    }
    for (const auto& [key, input] : inputs) {
        input->SetBuffer(data.at(key));
    }
    return true;
}

ResultCode D4PGTrainer::Serialize(IMemoryBuffer* buffer) {
    return SerializeWith<D4PGTrainerSerializer>(*this, buffer);
}

ResultCode D4PGTrainer::Deserialize(IMemoryBuffer* buffer) {
    return DeserializeWith<D4PGTrainerSerializer>(*this, buffer);
}

}  // namespace Brackenwold

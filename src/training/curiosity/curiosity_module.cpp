/*
 * Feeds observations, next observations and actions to a curiosity model, trains it, and turns its
 * output into one reward per data row. SetInput comes first: it fills the graph's inputs, sets up
 * the batching and sizes the reward matrix to the data. Train or CalculateRewards then runs
 * batches through the trainer, whose post-batch callback writes raw rewards into that matrix, and
 * normalization follows once over the whole set. The trainer is made only after the model was
 * built, so a non-null trainer also tells that the graph is there.
 */
#include "training/curiosity/curiosity_module.h"

#include <cmath>
#include <numeric>
#include <utility>

#include "core/object_factory.h"
#include "core/report.h"
#include "core/serializer.h"
#include "graph/losses/batch_selection.h"

namespace Brackenwold {
namespace {

constexpr int32_t kBatchSize = 32;

// The result points into the map, so it holds only while that entry stays in place. Null means
// that the key is absent, which SetInput reports as missing data.
const FloatMatrix* Find(const RowMap& rows, uint32_t key) {
    const auto found = rows.find(key);
    return found != rows.end() ? &found->second : nullptr;
}

const FloatMatrix* Find(const ActionEntries& actions, uint32_t key) {
    const auto found = actions.find(key);
    return found != actions.end() ? &found->second.Values : nullptr;
}

}  // namespace

// The spread is a root mean square about zero, divided by n - 1; the mean is not subtracted. For
// rewards 3 and 4 it is sqrt(25 / 1) = 5. With a minimum of 0.7, the 3 becomes 0 because 3 / 5 =
// 0.6, and the 4 becomes 0.8 times the scale. Without NormalizeRewards the 4 would stay 4, as the
// minimum alone only zeroes.
void RewardNormalization::Apply(std::span<float> rewards) const {
    // A single reward would make the divisor n - 1 zero.
    if (rewards.size() < 2 || !(NormalizeRewards || MinRewardStdDevs > 0.0f)) {
        return;
    }
    const auto addSquare = [](double sum, double reward) { return sum + reward * reward; };
    const double sumOfSquares = std::accumulate(rewards.begin(), rewards.end(), 0.0, addSquare);
    const auto spread = static_cast<float>(std::sqrt(sumOfSquares / static_cast<double>(rewards.size() - 1)));
    // This turns away zero, subnormal, infinite and NaN spreads before anything is divided by
    // them, so the rewards are either all handled or all left alone.
    if (!std::isnormal(spread)) {
        return;
    }
    for (float& reward : rewards) {
        if (MinRewardStdDevs > 0.0f && reward / spread < MinRewardStdDevs) {
            reward = 0.0f;
        } else if (NormalizeRewards) {
            reward = reward / spread * RewardScale;
        }
    }
}

/// A version, the model's weights and the state of its trainer.
class CuriosityModuleSerializer final : public Serializer {
public:
    CuriosityModuleSerializer(MemoryBuffer& buffer, CuriosityModule& curiosity)
        : Serializer(0, buffer), graph_(curiosity.model_.Graph.Get()), trainer_(curiosity.trainer_.Get()) {}

    ResultCode Serialize() override {
        Serializer::Serialize();
        // The graph's record goes before the trainer's, and Deserialize reads them in the same
        // order. If the graph fails, the trainer writes nothing.
        const ResultCode result = IsUsable() ? graph_->Serialize(&buffer_) : ResultCode::InvalidObject;
        return result == ResultCode::Success ? trainer_->Serialize(&buffer_) : result;
    }

    ResultCode Deserialize() override {
        Serializer::Deserialize();
        // The weights come first, and must be put back if anything after the first of them is refused.
        const auto oldWeights = ObjectFactory::MakeObject<MemoryBuffer>();
        ResultCode result = IsUsable() ? graph_->Serialize(oldWeights.Get()) : ResultCode::InvalidObject;
        if (result != ResultCode::Success) {
            return result;
        }
        result = graph_->Deserialize(&buffer_);
        if (result == ResultCode::Success) {
            result = trainer_->Deserialize(&buffer_);
        }
        if (result != ResultCode::Success) {
            // The copy has to be read from its beginning. Only the weights are put back here,
            // since the trainer's record is the last thing read.
            oldWeights->ResetReadPosition();
            graph_->Deserialize(oldWeights.Get());
        }
        return result;
    }

private:
    // Both pointers are needed by either direction, so one missing part refuses the whole record.
    // The location is passed on so that the report can name the calling method.
    bool IsUsable(SourceLocation where = {}) const {
        if (!graph_ || !trainer_) {
            ReportError(this, where) << (graph_ ? "Invalid curiosity trainer" : "Invalid curiosity graph");
        }
        return graph_ && trainer_;
    }

    IGraphInternal* graph_;
    GradientDescentTrainer* trainer_;
};

bool CuriosityModule::ValidateParameters(const CuriosityModuleCInfo& info) {
    if (!Cast<IEngineContext>(info.Context)) {
        ReportError<CuriosityModule>() << "Invalid context";
        return false;
    }
    // The graph is checked before the action names because the loop below looks each name up in
    // it.
    if (!Cast<IGraphInternal>(info.Graph)) {
        ReportError<CuriosityModule>() << "Invalid graph";
        return false;
    }
    if (info.ActionNodeCount <= 0) {
        ReportError<CuriosityModule>() << "Must have at least one action";
        return false;
    }
    if (!info.ActionNodeNames) {
        ReportError<CuriosityModule>() << "Invalid action node names";
        return false;
    }
    for (int32_t i = 0; i < info.ActionNodeCount; ++i) {
        const char* name = info.ActionNodeNames[i];
        if (!name) {
            ReportError<CuriosityModule>() << "Invalid action node name at index " << i;
            return false;
        }
        if (!info.Graph->GetNode<IGraphNodeInternal>(name)) {
            ReportError<CuriosityModule>() << "Could not find node with name '" << name << "'";
            return false;
        }
    }
    if (info.ObservationFeatureDimension <= 0) {
        ReportError<CuriosityModule>() << "Observation feature dimension must be > 0";
        return false;
    }
    // Written as a negated comparison so that NaN is refused as well; a plain test for less than
    // zero would let it through.
    if (!(info.MaxIndividualReward >= 0.0f)) {
        ReportError<CuriosityModule>() << "Max individual reward must be >= 0.0";
        return false;
    }
    // Both ends are excluded, so neither of the two losses can lose its whole share. NaN fails
    // here too.
    if (!(info.forwardInverseLossLerp > 0.0f && info.forwardInverseLossLerp < 1.0f)) {
        ReportError<CuriosityModule>() << "forwardInverseLossLerp must be in the range (0..1)";
        return false;
    }
    return true;
}

CuriosityModule::CuriosityModule(const CuriosityModuleCInfo& info)
    : Implements(info),
      context_(info.Context),
      sequenceLength_(info.SequenceLength),
      normalization_{info.RewardScale, info.NormalizeRewards, info.MinRewardStdDevs} {
    // On failure the module still exists, but with an empty model and no trainer, and the methods
    // that need a trainer test for it.
    std::optional<CuriosityGraph> model = CuriosityGraph::Build(info);
    if (!model) {
        ReportError<CuriosityModule>() << "Error creating curiosity graph";
        return;
    }
    // The model is moved into its member first, because the trainer is built on the graph and loss
    // held there.
    model_ = std::move(*model);
    trainer_ = ObjectFactory::MakeValidObject<GradientDescentTrainer>(
        GradientDescentTrainerCInfo{{{}, info.Context, model_.Graph.Get()}, model_.Loss.Get()});
    if (trainer_) {
        trainer_->SetTrainingInfo(info.TrainingInfo);
        SetTrainingMethod({});
        // The callback captures this module, which owns the trainer. It runs after each batch,
        // while the graph still holds the results for that batch's rows.
        trainer_->SetPostBatchCallback(
            [this](const std::vector<int64_t>& rows, int32_t rowCount) { StoreBatchRewards(rows, rowCount); });
    }
}

ResultCode CuriosityModule::Serialize(IMemoryBuffer* buffer) {
    return SerializeWith<CuriosityModuleSerializer>(*this, buffer);
}

ResultCode CuriosityModule::Deserialize(IMemoryBuffer* buffer) {
    return DeserializeWith<CuriosityModuleSerializer>(*this, buffer);
}

void CuriosityModule::SetRandomWeights() {
    if (trainer_) {
        model_.Graph->SetRandomWeights();
        // The trainer's state was built up for the weights just discarded, so it must not carry
        // over to the new ones.
        trainer_->Reset();
    }
}

// This is the mean of the rewards as they now stand, so after Train or CalculateRewards it
// includes any normalization. With no rows it is 0 instead of a division by zero.
float CuriosityModule::GetReward() {
    const std::span<float> rewards = RewardValues();
    const double sum = std::accumulate(rewards.begin(), rewards.end(), 0.0);
    return rewards.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(rewards.size()));
}

std::vector<std::string> CuriosityModule::GetActionNames() const {
    std::vector<std::string> names;
    names.reserve(model_.ActionInputs.size());
    for (const auto& [key, input] : model_.ActionInputs) {
        names.push_back(input.Name);
    }
    return names;
}

void CuriosityModule::AddActionEntries(ActionEntries& entries) const {
    for (const auto& [key, input] : model_.ActionInputs) {
        // An entry already present under the key is kept as it is, so entries that others have
        // added are not overwritten.
        entries.try_emplace(key, ActionEntry{{}, {}, input.UserInput->GetOutputDimension(), input.IsDiscrete});
    }
}

bool CuriosityModule::SetInput(const RowMap& observations, const RowMap& nextObservations, const ActionEntries& actions,
                               const std::vector<int64_t>& sessionStarts) {
    if (!trainer_) {
        ReportError(this) << "Invalid curiosity graph";
        return false;
    }
    // The first observation matrix sets the row count, and every other matrix must match it. With
    // 5 rows, an input of dimension 3 accepts only a 5 by 3 matrix.
    const int32_t rowCount = observations.empty() ? 0 : observations.begin()->second.Rows();
    const auto feed = [&](IBufferInputInternal& input, const FloatMatrix* data, const char* kind,
                          const std::string& name) {
        const MatrixShape expected{rowCount, input.GetOutputDimension()};
        if (!data) {
            ReportError(this, "SetInput") << "Missing " << kind << " data for '" << name << "'";
            return false;
        }
        if (data->Shape() != expected) {
            ReportError(this, "SetInput") << "Invalid " << kind << " data for '" << name << "'. Expected " << expected
                                          << ", got " << data->Shape();
            return false;
        }
        input.SetBuffer(*data);
        // SetBuffer's outcome is judged by reading the shape back, so data that did not arrive in
        // the input makes SetInput fail.
        return input.GetValues().Shape() == expected;
    };

    for (const auto& [key, input] : model_.ObservationInputs) {
        if (!feed(*input.CurrentInput, Find(observations, key), "observation", input.Name) ||
            !feed(*input.NextInput, Find(nextObservations, key), "next observation", input.Name)) {
            return false;
        }
    }
    for (const auto& [key, input] : model_.ActionInputs) {
        if (!feed(*input.UserInput, Find(actions, key), "action", input.Name)) {
            return false;
        }
    }
    // Session starts are row numbers in the new data, so they are set only when all inputs have
    // accepted it.
    SetTrainingMethod(sessionStarts);
    if (!rewards_.Resize(rowCount, 1)) {
        return false;
    }
    // Rows that no batch covers, or whose batch fails, keep this zero as their reward.
    rewards_.Fill(0.0f);
    return true;
}

void CuriosityModule::Train() {
    if (trainer_) {
        trainer_->Train(1);
        // Normalizing waits until training is over, so that the spread is taken over all rows and
        // not batch by batch.
        normalization_.Apply(RewardValues());
    }
}

// The batches are gathered with an empty body, so rewards are computed without a training step.
// Each stored batch overwrites its rows with raw values, which is why a second call does not scale
// those rows twice.
FloatMatrix& CuriosityModule::CalculateRewards() {
    if (trainer_) {
        const TrainingScope scope(*trainer_);
        // The post-batch callback does the work.
        trainer_->GatherTrainingBatches([](const std::vector<int64_t>& /*rows*/, int32_t /*rowCount*/) {});
    }
    normalization_.Apply(RewardValues());
    return rewards_;
}

// The caller must have checked that there is a trainer. An empty list is passed as a null pointer
// with a count of 0.
void CuriosityModule::SetTrainingMethod(const std::vector<int64_t>& sessionStarts) {
    trainer_->SetTrainingMethod({.Stochastic = false,
                                 .SessionStarts = sessionStarts.empty() ? nullptr : sessionStarts.data(),
                                 .SessionStartCount = static_cast<int32_t>(sessionStarts.size()),
                                 .BatchSize = kBatchSize,
                                 .SequenceLength = sequenceLength_});
}

// Batch row i is written to the data row that DataRowOf gives for it, so rewards line up with the
// rows passed to SetInput even when a batch is not a contiguous run.
void CuriosityModule::StoreBatchRewards(const std::vector<int64_t>& rows, int32_t rowCount) {
    const FloatMatrix& batchRewards = context_->ExecuteGraph(model_.Reward.Get());
    if (batchRewards.Rows() != rowCount) {
        return;  // The context has reported the failure.
    }
    for (int32_t i = 0; i < rowCount; ++i) {
        rewards_(DataRowOf(rows, i), 0) = batchRewards(i, 0);
    }
}

}  // namespace Brackenwold

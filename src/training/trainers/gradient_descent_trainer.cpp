/*
 * Minimises a loss node by running its graph backwards for each batch and applying one Adam or
 * AdaMax update per iteration. Train opens a training scope, and each iteration gathers batches,
 * computes their gradients, sums and clips them if needed, and updates the weights. Weights,
 * operation ids, gradients and both moments are matched by index alone, so their order and number
 * must agree. Operation ids are cached and looked up again when the context has been cleared or a
 * penalty is newly switched on.
 */
#include "training/trainers/gradient_descent_trainer.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/object_factory.h"
#include "core/serializer.h"
#include "graph/losses/regularization_loss.h"

namespace Brackenwold {

/// The generation count, the number of weight tensors, and each one's first and second moment.
class GradientDescentTrainerSerializer final : public Serializer {
public:
    GradientDescentTrainerSerializer(MemoryBuffer& buffer, GradientDescentTrainer& trainer)
        : Serializer(0, buffer), trainer_(trainer) {}

    ResultCode Serialize() override {
        Serializer::Serialize();
        buffer_.WriteInt(trainer_.generationCount_);
        buffer_.WriteCount(trainer_.weights_.size());
        // The two moments of a tensor are written next to each other, and the reader takes them
        // back in the same pairs.
        for (size_t i = 0; i < trainer_.weights_.size(); ++i) {
            buffer_.WriteMatrix(trainer_.firstMoments_[i]);
            buffer_.WriteMatrix(trainer_.secondMoments_[i]);
        }
        return ResultCode::Success;
    }

    ResultCode Deserialize() override {
        Serializer::Deserialize();
        const int32_t generationCount = buffer_.ReadInt();
        const auto count = buffer_.Read<uint32_t>();
        if (buffer_.Failed()) {
            return buffer_.GetStatus();
        }
        // Checked before the vectors are sized, so a damaged count cannot ask for a huge
        // allocation.
        if (count != trainer_.weights_.size()) {
            ReportError(this) << "Mismatch weight count";
            return ResultCode::CountMismatch;
        }
        if (generationCount < 0) {
            // The optimizer's bias correction would divide by zero.
            ReportError(this) << "Invalid generation count " << generationCount;
            return ResultCode::InvalidData;
        }

        // The moments are read into local lists and moved in only when every one has been
        // accepted. A failure halfway thus leaves the optimizer's state untouched.
        std::vector<FloatMatrix> first(count);
        std::vector<FloatMatrix> second(count);
        for (size_t i = 0; i < count; ++i) {
            for (FloatMatrix* moment : {&first[i], &second[i]}) {
                if (!buffer_.ReadMatrix(*moment)) {
                    return buffer_.GetStatus();
                }
                // A moment is updated element by element with its weight, so it must have exactly
                // that weight's shape.
                if (const MatrixShape expected = trainer_.weights_[i]->Shape(); moment->Shape() != expected) {
                    ReportError(this) << "Mismatch weight shape. Expected " << expected << ", got " << moment->Shape();
                    return ResultCode::ShapeMismatch;
                }
            }
        }
        trainer_.generationCount_ = generationCount;
        trainer_.firstMoments_ = std::move(first);
        trainer_.secondMoments_ = std::move(second);
        return ResultCode::Success;
    }

private:
    GradientDescentTrainer& trainer_;
};

bool GradientDescentTrainer::ValidateParameters(const GradientDescentTrainerCInfo& info) {
    if (!LossTrainer::ValidateParameters(info)) {
        return false;
    }
    if (!Cast<IGraphNodeInternal>(info.Loss)) {
        Report(LogLevel::Error) << "ValidateParameters - Invalid loss";
        return false;
    }
    return true;
}

namespace {

RegularizationInfo FactorsOf(const GradientDescentTrainingInfo& info) {
    return {info.WeightL1, info.BiasL1, info.WeightL2, info.BiasL2};
}

/// Whether operations built with `built` lack a penalty that `wanted` asks for.
bool LacksPenalty(const RegularizationInfo& built, const RegularizationInfo& wanted) {
    const auto lacks = [](float builtFactor, float wantedFactor) {
        // Going from 0 to 0.01 lacks a penalty, while going from 0.01 to 0 does not, since the
        // existing operations can run with a factor of 0. A built factor of NaN counts as absent.
        return !(builtFactor > 0.0f) && wantedFactor > 0.0f;
    };
    return lacks(built.WeightL1, wanted.WeightL1) || lacks(built.BiasL1, wanted.BiasL1) ||
           lacks(built.WeightL2, wanted.WeightL2) || lacks(built.BiasL2, wanted.BiasL2);
}

}  // namespace

GradientDescentTrainer::GradientDescentTrainer(const GradientDescentTrainerCInfo& info)
    : Implements(info, info.Loss), parameters_(GetTrainableParameters(true)) {
    // The order in which the parameters list their tensors here sets the index that all the
    // parallel lists use, and the order of the saved moments.
    for (const auto& parameter : parameters_) {
        parameter->GetTensors(weights_);
    }
    regularizationLoss_ = MakeRegularizationLoss();

    // The ids are placeholders until FindOperations fills them. Sizing the list now lets it write
    // them in place.
    weightIds_.assign(weights_.size(), kNoOperation);
    for (const FloatMatrix* weight : weights_) {
        firstMoments_.emplace_back(weight->Rows(), weight->Columns(), 0.0f);
        secondMoments_.emplace_back(weight->Rows(), weight->Columns(), 0.0f);
    }
}

GradientDescentTrainer::~GradientDescentTrainer() = default;

ResultCode GradientDescentTrainer::Serialize(IMemoryBuffer* buffer) {
    return SerializeWith<GradientDescentTrainerSerializer>(*this, buffer);
}

ResultCode GradientDescentTrainer::Deserialize(IMemoryBuffer* buffer) {
    return DeserializeWith<GradientDescentTrainerSerializer>(*this, buffer);
}

// The new node takes the loss as its input, so running it backwards covers the loss and the
// penalties together. Weights and biases are listed apart because each kind has its own L1 and L2
// factors.
ObjectPtr<RegularizationLoss> GradientDescentTrainer::MakeRegularizationLoss() const {
    RegularizationLossCInfo regularization;
    regularization.Name = "Regularization Loss";
    regularization.Context = context_.Get();
    regularization.Input = lossNode_.Get();
    for (const auto& parameter : parameters_) {
        parameter->GetWeightTensors(regularization.WeightTensors);
        parameter->GetBiasTensors(regularization.BiasTensors);
    }
    return ObjectFactory::MakeObject<RegularizationLoss>(regularization);
}

void GradientDescentTrainer::SetTrainingInfo(const GradientDescentTrainingInfo& info) {
    // Operations leave out a penalty whose factor was not above 0 when they were built. A new node builds its own.
    if (!targetIds_.empty() && LacksPenalty(builtFactors_, FactorsOf(info))) {
        Guard([&] {
            // The replacement is made before the ids are dropped. Empty ids make the next batch
            // look up the operations again, this time with the new node.
            regularizationLoss_ = MakeRegularizationLoss();
            targetIds_.clear();
        });
    }
    info_ = info;
    // Comes after the possible replacement, so the factors reach the node that is now in use.
    regularizationLoss_->SetRegularizationInfo(FactorsOf(info));
}

// Restarts the optimizer's history only; the weights keep their values.
void GradientDescentTrainer::Reset() {
    generationCount_ = 0;
    for (size_t i = 0; i < weights_.size(); ++i) {
        firstMoments_[i].Fill(0.0f);
        secondMoments_[i].Fill(0.0f);
    }
}

void GradientDescentTrainer::Train(int32_t iterations) {
    // One mean covers the batches of all the iterations in this call, and not just the last one.
    MeanLoss loss;
    Guard([&] {
        const TrainingScope scope(*this);
        for (int32_t i = 0; i < iterations && scope.IsReady(); ++i) {
            RunIteration(loss);
        }
    });
    loss_ = loss.Get();
    // The count moves once, after all the iterations, and a negative request is treated as 0.
    generationCount_ = GenerationAfter(std::max(iterations, 0));
}

void GradientDescentTrainer::RunIteration(MeanLoss& loss) {
    // A pass of one batch without a norm limit can use the batch's gradients directly and avoid
    // copying them. Clipping always works on the sums, even for a single batch.
    const bool needsSums = !IsPassOneRun() || info_.MaxGradientNorm > 0.0f;
    // Results of the previous pass must go, or a pass in which no batch succeeds would apply them
    // again.
    batchGradients_.clear();
    gradientSums_.Clear();
    const auto runBatch = [&](const std::vector<int64_t>& /*rows*/, int32_t rowCount) {
        if (ComputeGradients() && (!needsSums || gradientSums_.Add(batchGradients_))) {
            // The loss is the last target. Its row count goes with it, so that a short batch need
            // not weigh as much as a full one. Batches whose gradients failed add nothing.
            loss.Add(context_->GetExecutionResult(targetIds_.back())(0, 0), rowCount);
        }
    };
    GatherTrainingBatches(std::cref(runBatch));  // By reference, the callback allocates nothing.
    // Does nothing when the sums were not used, because their list is then empty.
    gradientSums_.Clip(info_.MaxGradientNorm);
    ApplyUpdate(needsSums ? gradientSums_.List() : batchGradients_);
}

bool GradientDescentTrainer::ComputeGradients() {
    // The ids change, all together, when the context is cleared.
    if (targetIds_.empty() || targetIds_.back() != context_->GetOperationId(lossNode_.Get())) {
        FindOperations();
    }
    if (targetIds_.empty() ||
        !context_->ExecuteGraphBackwards(regularizationLoss_.Get(), 0, targetIds_, batchGradients_)) {
        return false;
    }
    // The loss is a target too, so its own gradient comes last. With two weight tensors there are
    // three gradients, and dropping the last leaves one per weight.
    batchGradients_.pop_back();
    return true;
}

void GradientDescentTrainer::FindOperations() {
    // Cleared first, so that a failed build leaves the list empty. ComputeGradients then reports
    // failure, and the next batch tries again.
    targetIds_.clear();
    const int lossId = lossNode_->BuildOperations();
    if (lossId == kNoOperation) {
        ReportError(this, "Train") << "Graph could not be built";
        return;
    }
    std::transform(weights_.begin(), weights_.end(), weightIds_.begin(),
                   [&](FloatMatrix* weight) { return context_->MakeInput(weight); });
    targetIds_ = weightIds_;
    targetIds_.push_back(lossId);
    builtFactors_ = FactorsOf(info_);  // The regularization's operations, if new, are built next with these.
}

/// With no gradients, because no batch succeeded, the context reports the mismatch and changes nothing.
void GradientDescentTrainer::ApplyUpdate(const IEngineContext::MatrixList& gradients) {
    // All updates of one `Train` call share their step.
    const int32_t step = GenerationAfter(1);
    // Both rules share the same moment storage. Adam keeps a running mean of squared gradients as
    // its second moment, whereas AdaMax keeps a decaying maximum of their magnitudes.
    if (info_.UseAdaMax) {
        context_->ApplyAdaMax(step, weightIds_, gradients, firstMoments_, secondMoments_, info_);
    } else {
        context_->ApplyAdam(step, weightIds_, gradients, firstMoments_, secondMoments_, info_);
    }
}

}  // namespace Brackenwold

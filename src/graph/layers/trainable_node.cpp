/*
 * Holds the tensors of trainable nodes and the operations that change their values. Constructors
 * declare tensors one by one through AddTensor, which notes a failure instead of reporting it;
 * CompleteTensors then reports it or draws the first values. An instance lists pointers to its
 * source's matrices, so a write through either node is seen by both.
 */
#include "graph/layers/trainable_node.h"

#include <algorithm>
#include <random>

#include "core/random.h"
#include "graph/layers/genetic_operation.h"

namespace Brackenwold {

TrainableNode::TrainableNode(const GraphNodeCInfo& info, TrainableNode* source, WeightDistribution distribution)
    : Implements(info), source_(source), distribution_(distribution) {}

void TrainableNode::AddTensor(MatrixShape shape, TensorRole role) {
    // After one failure the rest is skipped, since tensors_.size() is also the position in the
    // source and a gap would shift later tensors.
    if (lacksTensor_) {
        return;
    }
    FloatMatrix* tensor = nullptr;
    if (!source_) {
        // A deque leaves its elements in place when it grows at the end, so the pointers kept in
        // the lists stay valid.
        tensor = &ownTensors_.emplace_back(shape.Rows, shape.Columns, 0.0f);
    } else if (tensors_.size() < source_->tensors_.size()) {
        tensor = source_->tensors_[tensors_.size()];
    }
    if (!tensor || tensor->Shape() != shape) {
        lacksTensor_ = true;
        return;
    }
    tensors_.push_back(tensor);
    (role == TensorRole::Weight ? weights_ : biases_).push_back(tensor);
}

bool TrainableNode::CompleteTensors() {
    if (source_) {
        // The counts differ when the source has more tensors than were declared, which AddTensor
        // alone can't notice.
        if (lacksTensor_ || tensors_.size() != source_->tensors_.size()) {
            ReportError(this, "InstanceLayer")
                << GetName() << " - Input does not fit the tensors of '" << source_->GetName() << "'";
            return false;
        }
        return true;
    }
    if (lacksTensor_) {
        ReportError(this, "ValidateParameters") << GetName() << " - Could not allocate the tensors";
        return false;
    }
    DrawTensors();
    return true;
}

void TrainableNode::GetTensors(std::vector<FloatMatrix*>& tensors) {
    tensors.insert(tensors.end(), tensors_.begin(), tensors_.end());
}

void TrainableNode::GetWeightTensors(std::vector<FloatMatrix*>& tensors) {
    tensors.insert(tensors.end(), weights_.begin(), weights_.end());
}

void TrainableNode::GetBiasTensors(std::vector<FloatMatrix*>& tensors) {
    tensors.insert(tensors.end(), biases_.begin(), biases_.end());
}

void TrainableNode::DrawTensors() {
    std::normal_distribution<float> standardNormal;  // Scaled here, because a deviation of 0 is allowed.
    LockedRandomEngine engine;
    for (FloatMatrix* tensor : tensors_) {
        for (int32_t row = 0; row < tensor->Rows(); ++row) {
            for (int32_t column = 0; column < tensor->Columns(); ++column) {
                (*tensor)(row, column) = standardNormal(engine) * distribution_.StandardDeviation + distribution_.Mean;
            }
        }
    }
}

bool TrainableNode::HasSizeOf(const TrainableNode& other) const {
    // With both ends given, a different number of tensors is unequal too, which lets BlendTensors
    // index both lists alike.
    return std::equal(tensors_.begin(), tensors_.end(), other.tensors_.begin(), other.tensors_.end(),
                      [](const FloatMatrix* a, const FloatMatrix* b) { return a->Shape() == b->Shape(); });
}

void TrainableNode::BlendTensors(const TrainableNode* counterpart, float factor) {
    for (size_t i = 0; counterpart && i < tensors_.size(); ++i) {
        if (factor >= 1.0f) {
            *tensors_[i] = *counterpart->tensors_[i];
        } else {
            // With factor 0.25, an own value of 2 and a counterpart's 6 become 3.
            tensors_[i]->SetLerp(*tensors_[i], *counterpart->tensors_[i], factor);
        }
    }
}

void TrainableNode::CrossTensors(const TrainableNode* counterpart, const GeneticCrossoverInfo& info,
                                 GeneticOperation& operation) {
    if (counterpart) {
        operation.GeneCrossover(info, tensors_, counterpart->tensors_);
    }
}

void TrainableNode::Mutator::operator()(int32_t tensor, int32_t row, int32_t column) const {
    (*Tensors[tensor])(row, column) += Operation.GeneMutation(tensor, row, column, StandardDeviation);
}

void TrainableNode::Mutate(int32_t neuron, const GeneticMutationInfo& info, GeneticOperation& operation) {
    // An instance is skipped, or the shared weights would be mutated through it as well as through
    // the source.
    if (source_) {
        return;
    }
    // The step scales with the spread of the initial weights: 0.5 times 0.1 gives 0.05.
    const Mutator mutate{tensors_, operation, info.StandardDeviation * distribution_.StandardDeviation};
    if (neuron >= 0 && info.Target == GeneticTarget::Neurons) {
        // A neuron past the end changes nothing and doesn't fall through to the loop over single
        // weights.
        if (neuron < GetNeuronCount()) {
            MutateNeuron(neuron, mutate);
        }
        return;
    }
    std::uniform_real_distribution<float> chance;
    for (int32_t tensor = 0; tensor < std::ssize(tensors_); ++tensor) {
        for (int32_t column = 0; column < tensors_[tensor]->Columns(); ++column) {
            for (int32_t row = 0; row < tensors_[tensor]->Rows(); ++row) {
                // MutateCount acts as a probability for each weight: 0 picks none, 0.1 about one
                // in ten.
                if (info.MutateCount > GetRandom(chance)) {
                    mutate(tensor, row, column);
                }
            }
        }
    }
}

// Relies on Mutate for the range check. In a 1 by 4 parameter, neuron 2 is the third value.
void TrainableNode::MutateNeuron(int32_t neuron, const Mutator& mutate) {
    for (int32_t tensor = 0; tensor < std::ssize(tensors_); ++tensor) {
        for (int32_t row = 0; row < tensors_[tensor]->Rows(); ++row) {
            mutate(tensor, row, neuron);
        }
    }
}

}  // namespace Brackenwold

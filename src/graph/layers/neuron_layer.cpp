/*
 * Checks, creates, copies and instances the dense layers, and builds the operations of the linear
 * one. `Create` validates before it constructs, since the constructor already reads from the
 * input, and then picks the LSTM or the linear class by type. A deep copy is a layer without a
 * source that takes over the tensor values. An instance is created with this layer as its source,
 * and random draws, blends and crossovers do nothing on it.
 */
#include "graph/layers/neuron_layer.h"

#include <algorithm>
#include <cmath>

#include "core/exception_barrier.h"
#include "graph/layers/lstm_neuron_layer.h"
#include "graph/nodes/node_checks.h"

namespace Brackenwold {
namespace {

/// Selu keeps its self-normalising property only with a variance of one over a neuron's input count.
float DeviationOf(const NeuronLayerCInfo& info) {
    if (info.Activation != ActivationType::Selu) {
        return info.WeightStandardDeviation;
    }
    // An LSTM neuron also reads the hidden state of all neurons, so 36 inputs and 64 neurons count
    // as 100, and a deviation of 1 becomes 0.1.
    const int64_t stateCount = info.Type == NeuronLayerType::LSTM ? info.NeuronCount : 0;
    const auto inputCount = static_cast<float>(info.Input->GetOutputDimension() + stateCount);
    return info.WeightStandardDeviation * std::sqrt(1.0f / inputCount);
}

}  // namespace

bool NeuronLayer::ValidateParameters(const NeuronLayerCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (!IsLibraryNode(info.Input)) {
        ReportError<NeuronLayer>() << "Invalid Input";
        return false;
    }
    if (info.NeuronCount < 1) {
        ReportError<NeuronLayer>() << "Neuron count must be > 0";
        return false;
    }
    const int32_t inputDimension = info.Input->GetOutputDimension();
    const int32_t stateDimension = info.Type == NeuronLayerType::LSTM ? info.NeuronCount : 0;
    // The tensor with the most rows decides, and an LSTM has one of neurons by neurons beside the
    // one of inputs by neurons. With 10 inputs and 32 neurons, 32 by 32 is checked.
    if (inputDimension < 1 ||
        !Engine::Eigen::IsValidMatrixSize(std::max(inputDimension, stateDimension), info.NeuronCount)) {
        ReportError<NeuronLayer>() << "Invalid size. [Input Dimension: " << inputDimension
                                   << "] [Neuron Count: " << info.NeuronCount << "]";
        return false;
    }
    return true;
}

ObjectPtr<NeuronLayer> NeuronLayer::Create(const NeuronLayerCInfo& info, NeuronLayer* source) {
    if (!ValidateParameters(info)) {
        return nullptr;
    }
    if (info.Type == NeuronLayerType::LSTM) {
        return Make<LSTMNeuronLayer>(info, source);
    }
    return Make<LinearNeuronLayer>(info, source);
}

// `info_` keeps the deviation as given, while the base class gets the scaled one. Copies are made
// from `info_`, so the `Selu` scaling is applied once: for 100 inputs 1 becomes 0.1, where passing
// on the scaled value would end at 0.01.
NeuronLayer::NeuronLayer(const NeuronLayerCInfo& info, NeuronLayer* source)
    : Implements(info, source, WeightDistribution{0.0f, DeviationOf(info)}),
      info_{info.Type, info.NeuronCount, info.Activation, info.WeightStandardDeviation},
      inputDimension_(info.Input->GetOutputDimension()),
      staticInstance_(info.StaticInstance) {
    AddInput(info.Input);
    SetOutputDimension(info.NeuronCount);
    if (staticInstance_) {
        MarkStaticInstance();
    }
}

NeuronLayerCInfo NeuronLayer::InfoOfCopy(const char* name, IGraphNode* input) const {
    // The values are matched by position, so their order must follow the members of
    // `NeuronLayerCInfo`.
    return {HeadOfCopy(name),
            input,
            staticInstance_,
            info_.Type,
            info_.NeuronCount,
            info_.Activation,
            info_.WeightStandardDeviation};
}

ObjectPtr<IGraphNodeInternal> NeuronLayer::DeepCopy(const char* name, NodeList inputs) {
    if (inputs.size() != 1) {
        ReportError<NeuronLayer>() << "Expecting 1 input";
        return nullptr;
    }
    // No source is passed, so the result is not an instance even if this layer is one, and
    // `CopyTensorsFrom` takes effect on it.
    const ObjectPtr<NeuronLayer> copy = Create(InfoOfCopy(name, inputs[0]));
    if (copy) {
        copy->CopyTensorsFrom(this, 1.0f);
    }
    return copy;
}

ObjectPtr<IGraphNodeInternal> NeuronLayer::Instance(const char* name, NodeList inputs) {
    // An empty list becomes a null input, which `InstanceLayer` reports. Inputs after the first
    // are ignored.
    return InstanceLayer(name, inputs.empty() ? nullptr : inputs[0]);
}

ObjectPtr<INeuronLayer> NeuronLayer::InstanceLayer(const char* name, IGraphNode* input) {
    if (!name || !*name) {
        ReportError<NeuronLayer>() << "Invalid name";
        return nullptr;
    }
    if (!input) {
        ReportError<NeuronLayer>() << "Invalid input";
        return nullptr;
    }
    // The weight tensor has one row per input value, so the source's weights fit no other input
    // dimension.
    if (input->GetOutputDimension() != inputDimension_) {
        ReportError<NeuronLayer>() << "Input has different output dimension. Expected " << inputDimension_ << ", got "
                                   << input->GetOutputDimension();
        return nullptr;
    }
    return Guard([&] { return Create(InfoOfCopy(name, input), this); });
}

void NeuronLayer::SetRandomWeights() {
    if (!IsInstance()) {
        DrawTensors();
    }
}

bool NeuronLayer::IsSameSize(INeuronLayerInternal* other) const {
    const auto* layer = Cast<NeuronLayer>(other);
    return layer && HasSizeOf(*layer);
}

void NeuronLayer::CopyTensorsFrom(ITrainableParameter* other, float factor) {
    // The tensors of an instance are left to its source. Otherwise a pass over all layers could
    // apply the same change to them more than once.
    if (!IsInstance()) {
        const char* otherSize = "Cannot copy tensors from NeuronLayer - NeuronLayers are not the same size";
        BlendTensors(Counterpart<NeuronLayer>(other, "Unknown other layer type", otherSize), factor);
    }
}

void NeuronLayer::MixWeights(ITrainableParameter* other, const GeneticCrossoverInfo& info,
                             GeneticOperation& operation) {
    if (!IsInstance()) {
        const char* otherSize = "Cannot mix weights - NeuronLayers are not the same size";
        CrossTensors(Counterpart<NeuronLayer>(other, "Unknown other layer type", otherSize), info, operation);
    }
}

LinearNeuronLayer::LinearNeuronLayer(const NeuronLayerCInfo& info, NeuronLayer* source) : Implements(info, source) {
    AddTensor({InputDimension(), info.NeuronCount}, TensorRole::Weight);
    if (info.Type == NeuronLayerType::Linear) {
        AddTensor({1, info.NeuronCount}, TensorRole::Bias);
    }
}

int LinearNeuronLayer::OnAddOperations(const std::vector<int>& inputs) {
    IEngineContext& context = Context();
    int sum = context.MatMul(inputs[0], context.MakeInput(Tensors()[0]));
    // Must agree with the condition in the constructor, since `LinearNoBias` has no tensor at
    // index 1.
    if (GetLayerType() == NeuronLayerType::Linear) {
        sum = context.Add(sum, context.MakeInput(Tensors()[1]));
    }
    return context.Function(GetLayerInfo()->Activation, sum);
}

}  // namespace Brackenwold

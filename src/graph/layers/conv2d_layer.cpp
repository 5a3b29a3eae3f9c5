/*
 * Checks, builds and copies convolution layers and describes them to the engine. `Create` runs
 * `ValidateParameters` before construction, because the constructor divides by the strides and
 * narrows sizes without testing them again. `GeometryOf` serves both steps, so that they agree on
 * the sizes, and turns a transposed convolution into a plain one. The filter tensors come first
 * and the bias last, an order on which operations, mutation and the record rely.
 */
#include "graph/layers/conv2d_layer.h"

#include "core/exception_barrier.h"
#include "graph/nodes/node_checks.h"

namespace Brackenwold {
namespace {

using Engine::Eigen::IsValidMatrixSize;
using Engine::Eigen::PadMatrixExtent;

constexpr const char* kValidation = "ValidateParameters";

bool IsTransposed(Conv2DLayerType type) {
    return type == Conv2DLayerType::Conv2DTranspose || type == Conv2DLayerType::Conv2DTransposeWithBias;
}

/// The creation info's geometry, with the input size of a preceding image layer in place of its own.
Conv2DInfo WithInputSize(const Conv2DLayerCInfo& layer) {
    Conv2DInfo info = layer.Info;
    if (const auto* source = Cast<IImageSource>(layer.Input)) {
        const ImageShape image = source->GetOutputImage();
        info.InputWidth = static_cast<int32_t>(image.Width);
        info.InputHeight = static_cast<int32_t>(image.Height);
        info.InputChannels = static_cast<int32_t>(image.Channels);
    }
    return info;
}

// Works in 64 bits, since a padded extent can exceed what an int32_t holds. A size of 4 with a
// border of 2 and a spacing of 1 becomes 4 + 4 + 3 = 11.
ImageShape PaddedInput(const Conv2DInfo& info, const Conv2DPadding& padding) {
    const auto extent = [](int64_t size, int64_t border, int64_t spacing) {
        return size + 2 * border + (size - 1) * spacing;
    };
    return {extent(info.InputWidth, padding.PaddingWidth, padding.SpacingWidth),
            extent(info.InputHeight, padding.PaddingHeight, padding.SpacingHeight), info.InputChannels};
}

/// Every size in `layer`, apart from those that its input supplies, must be at least 1.
Conv2DGeometry GeometryOf(const Conv2DLayerCInfo& layer) {
    Conv2DInfo info = WithInputSize(layer);
    Conv2DPadding padding;
    if (IsTransposed(layer.Type)) {
        // Has to read the strides before the next line sets them to 1. Input 4, filter 3 and
        // stride 2 give a border of 2 and a spacing of 1, so the padded size is 11 and the output
        // (11 - 3) / 1 + 1 = 9.
        padding = {info.FilterWidth - 1, info.FilterHeight - 1, info.StrideWidth - 1, info.StrideHeight - 1};
        info.StrideWidth = info.StrideHeight = 1;
    }
    const ImageShape padded = PaddedInput(info, padding);
    const auto positions = [](int64_t size, int64_t filter, int64_t stride) {
        // The test is needed because integer division rounds towards zero: size 2, filter 3 and
        // stride 2 would give -1 / 2 + 1 = 1 position. Size 7 rightly gives 4 / 2 + 1 = 3.
        return size < filter ? 0 : (size - filter) / stride + 1;
    };
    return {info,
            padding,
            {positions(padded.Width, info.FilterWidth, info.StrideWidth),
             positions(padded.Height, info.FilterHeight, info.StrideHeight), info.OutputChannels}};
}

template <class... Parts>
bool Refuse(SourceLocation where, const Conv2DLayerCInfo& layer, const Parts&... parts) {
    ((ReportError<Conv2DLayer>(SourceLocation(kValidation, where.Line)) << layer.Name << " - ") << ... << parts);
    return false;
}

bool CheckInputSize(const Conv2DLayerCInfo& layer) {
    Conv2DInfo info = layer.Info;
    if (info.InputWidth == 0 || info.InputHeight == 0 || info.InputChannels == 0) {
        return Refuse({}, layer, "Input width / height / channels cannot be zero");
    }
    // One negative value is enough to have all three taken from the preceding layer.
    if (info.InputWidth < 0 || info.InputHeight < 0 || info.InputChannels < 0) {
        if (!Cast<IImageSource>(layer.Input)) {
            return Refuse({}, layer,
                          "This layer must be preceeded by a conv2D, pool, or unpool layer when auto calculating "
                          "input size");
        }
        info = WithInputSize(layer);
    }
    const int64_t size = ImageShape{info.InputWidth, info.InputHeight, info.InputChannels}.ElementCount();
    const int32_t dimension = layer.Input->GetOutputDimension();
    // A whole multiple of the image size will do: for 28 x 28 x 1, a dimension of 784 or 1568
    // passes and 800 does not.
    if (dimension < 1 || dimension % size != 0) {
        return Refuse({}, layer, "Invalid input dimension. Expected value of ", size,
                      " for conv2d input dimension [W: ", info.InputWidth, "] [H: ", info.InputHeight,
                      "] [C: ", info.InputChannels, "]. Got ", dimension);
    }
    return true;
}

/// Whether the filters, taken together, are no larger than one matrix may be.
bool FiltersFit(const Conv2DInfo& info) {
    // The number of filters is multiplied in 64 bits: 50000 input by 50000 output channels make
    // 2.5 billion, too many for an int32_t.
    const ImageShape storage{PadMatrixExtent(info.FilterWidth), PadMatrixExtent(info.FilterHeight),
                             int64_t{info.InputChannels} * info.OutputChannels};
    return storage.ElementCount() <= INT32_MAX;
}

bool CheckGeometry(const Conv2DLayerCInfo& layer) {
    // `GeometryOf` relies on these being at least 1, so they are tested before it is called.
    if (layer.Info.FilterWidth < 1 || layer.Info.FilterHeight < 1 || layer.Info.OutputChannels < 1) {
        return Refuse({}, layer, "Filter width / height and output channels must be >= 1");
    }
    const Conv2DGeometry geometry = GeometryOf(layer);
    const Conv2DInfo& info = geometry.Info;
    // Only a plain convolution can fail here: with a border of filter - 1 on both sides, a
    // transposed one pads even a single pixel to 2 * filter - 1.
    if (geometry.Output.Width < 1 || geometry.Output.Height < 1) {
        return Refuse({}, layer, "Filter [W: ", info.FilterWidth, "] [H: ", info.FilterHeight,
                      "] is larger than the input [W: ", info.InputWidth, "] [H: ", info.InputHeight, "]");
    }
    if (!IsValidMatrixSize(1, geometry.Output.ElementCount()) || !FiltersFit(info) ||
        PaddedInput(info, geometry.Padding).ElementCount() > INT32_MAX) {
        return Refuse({}, layer, "Convolution is too large");
    }
    // Never for a transposed layer, whose strides are 1 by now.
    if ((info.InputWidth - info.FilterWidth) % info.StrideWidth != 0 ||
        (info.InputHeight - info.FilterHeight) % info.StrideHeight != 0) {
        // Input 8, filter 3 and stride 2 leave 5 % 2 = 1: the filter starts at columns 0, 2 and 4,
        // and column 7 is never read. The layer is still valid.
        ReportWarning<Conv2DLayer>(kValidation)
            << layer.Name << " - Convolution does not evenly divide input. Some input values will be ignored.";
    }
    return true;
}

}  // namespace

bool Conv2DLayer::ValidateParameters(const Conv2DLayerCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (!IsLibraryNode(info.Input)) {
        return Refuse({}, info, "Invalid input");
    }
    if (info.Info.StrideWidth < 1 || info.Info.StrideHeight < 1) {
        return Refuse({}, info, "Stride must be >= 1");
    }
    // The order matters: `CheckInputSize` calls the input that was tested above, and
    // `CheckGeometry` divides by the strides and expects a valid input size.
    return CheckInputSize(info) && CheckGeometry(info);
}

ObjectPtr<Conv2DLayer> Conv2DLayer::Create(const Conv2DLayerCInfo& info, Conv2DLayer* source) {
    return ValidateParameters(info) ? Make<Conv2DLayer>(info, source) : nullptr;
}

Conv2DLayer::Conv2DLayer(const Conv2DLayerCInfo& info, Conv2DLayer* source)
    : Implements(info, source, WeightDistribution{0.0f, info.WeightStandardDeviation}),
      type_(info.Type),
      activation_(info.Activation),
      requestedInfo_(info.Info),
      geometry_(GeometryOf(info)) {
    AddInput(info.Input);
    // The cast loses nothing, because `CheckGeometry` has refused an output that does not fit a
    // matrix of one row.
    SetOutputDimension(static_cast<int32_t>(geometry_.Output.ElementCount()));
    // With 3 input and 8 output channels there are 24 filter tensors, and the bias gets index 24.
    // The bias has one value for each output element, not one for each channel.
    for (int32_t filter = 0; filter < GetNeuronCount(); ++filter) {
        AddTensor({info.Info.FilterHeight, info.Info.FilterWidth}, TensorRole::Weight);
    }
    if (HasBias()) {
        AddTensor({1, GetOutputDimension()}, TensorRole::Bias);
    }
}

int Conv2DLayer::OnAddOperations(const std::vector<int>& inputs) {
    IEngineContext& context = Context();
    std::vector<int> filters(GetNeuronCount());
    for (size_t i = 0; i < filters.size(); ++i) {
        filters[i] = context.MakeInput(Tensors()[i]);
    }
    int sum = context.Conv2D(inputs[0], filters, geometry_.Info, geometry_.Padding);
    if (HasBias()) {
        sum = context.Add(sum, context.MakeInput(Tensors().back()));
    }
    return context.Function(activation_, sum);
}

Conv2DLayerCInfo Conv2DLayer::InfoOfCopy(const char* name, IGraphNode* input) const {
    // Passes on the requested geometry: the one in use has strides of 1 for a transposed layer,
    // and the copy would lose its spacing.
    return {HeadOfCopy(name), type_, activation_, input, requestedInfo_, Distribution().StandardDeviation};
}

ObjectPtr<IGraphNodeInternal> Conv2DLayer::DeepCopy(const char* name, NodeList inputs) {
    const ObjectPtr<Conv2DLayer> copy = Create(InfoOfCopy(name, inputs.empty() ? nullptr : inputs[0]));
    if (copy) {
        copy->CopyTensorsFrom(this, 1.0f);
    }
    return copy;
}

ObjectPtr<IGraphNodeInternal> Conv2DLayer::Instance(const char* name, NodeList inputs) {
    return InstanceLayer(name, inputs.empty() ? nullptr : inputs[0]);
}

ObjectPtr<IConv2DLayer> Conv2DLayer::InstanceLayer(const char* name, IGraphNode* input) {
    return Guard([&] { return Create(InfoOfCopy(name, input), this); });
}

void Conv2DLayer::SetRandomWeights() {
    // An instance shares its source's weights, so drawing here would change them for the source
    // too.
    if (!IsInstance()) {
        DrawTensors();
    }
}

bool Conv2DLayer::HasSizeOf(const TrainableNode& other) const {
    // The cast is unchecked, so `other` must already be known to be a `Conv2DLayer`. Equal tensors
    // are not enough: layers with 2 x 6 and 3 x 4 channels both have 12 filters.
    return GetInfo() == static_cast<const Conv2DLayer&>(other).GetInfo() && TrainableNode::HasSizeOf(other);
}

void Conv2DLayer::CopyTensorsFrom(ITrainableParameter* other, float factor) {
    if (!IsInstance()) {
        const char* otherSize = "Cannot copy tensors from Conv2DLayer - Conv2DLayer are not the same size";
        BlendTensors(Counterpart<Conv2DLayer>(other, "Unknown other layer type", otherSize), factor);
    }
}

void Conv2DLayer::MixWeights(ITrainableParameter* other, const GeneticCrossoverInfo& info,
                             GeneticOperation& operation) {
    if (!IsInstance()) {
        CrossTensors(Counterpart<Conv2DLayer>(other, "Unknown other layer type", "Layers are not the same size"), info,
                     operation);
    }
}

/// A neuron is one filter matrix, with the bias of its output channel.
void Conv2DLayer::MutateNeuron(int32_t neuron, const Mutator& mutate) {
    const Conv2DInfo& info = GetInfo();
    for (int32_t column = 0; column < info.FilterWidth; ++column) {
        for (int32_t row = 0; row < info.FilterHeight; ++row) {
            mutate(neuron, row, column);
        }
    }
    if (HasBias()) {
        // The bias cycles through the output channels. With 3 input and 8 output channels, neuron
        // 7 belongs to output channel 7 / 3 = 2 and reaches bias columns 2, 10, 18 and so on,
        // which it shares with neurons 6 and 8.
        for (int32_t at = neuron / info.InputChannels; at < GetOutputDimension(); at += info.OutputChannels) {
            mutate(GetNeuronCount(), 0, at);
        }
    }
}

}  // namespace Brackenwold

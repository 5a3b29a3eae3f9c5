#pragma once

#include <cstdint>
#include <string_view>

#include "brackenwold/layers.h"
#include "graph/layers/image_source.h"
#include "graph/layers/trainable_node.h"

namespace Brackenwold {

inline constexpr std::string_view kConv2DLayerTypeNames[] = {"Conv2D", "Conv2DWithBias", "Conv2DTranspose",
                                                             "Conv2DTransposeWithBias"};

/// What a convolution layer asks of its context. A transposed convolution is a plain one, with strides of 1, over an
/// input that is padded and spaced out with zeros.
struct Conv2DGeometry {
    Conv2DInfo Info;
    Conv2DPadding Padding;
    ImageShape Output;  ///< An extent is 0 where the filter is larger than the padded image.
};

/// Its tensors are the filter matrices, those of output channel 0 first and among them by input channel, and then the
/// bias if the type has one.
class Conv2DLayer final : public Implements<Conv2DLayer, TrainableNode, IConv2DLayer, IImageSource> {
public:
    static bool ValidateParameters(const Conv2DLayerCInfo& info);
    /// Null on failure. With a `source` it is an instance.
    static ObjectPtr<Conv2DLayer> Create(const Conv2DLayerCInfo& info, Conv2DLayer* source = nullptr);
    Conv2DLayer(const Conv2DLayerCInfo& info, Conv2DLayer* source);

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;
    ObjectPtr<IGraphNodeInternal> Instance(const char* name, NodeList inputs) override;

    ObjectPtr<IConv2DLayer> InstanceLayer(const char* name, IGraphNode* input) override;
    void SetRandomWeights() override;
    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

    int32_t GetNeuronCount() const override { return GetInfo().InputChannels * GetInfo().OutputChannels; }
    GeneticTarget GetTrainableKind() const override { return GeneticTarget::Weights; }
    void CopyTensorsFrom(ITrainableParameter* other, float factor) override;
    void MixWeights(ITrainableParameter* other, const GeneticCrossoverInfo& info, GeneticOperation& operation) override;

    ImageShape GetOutputImage() const override { return geometry_.Output; }
    Conv2DLayerType GetType() const { return type_; }
    /// The geometry in use, not that of the creation info.
    const Conv2DInfo& GetInfo() const { return geometry_.Info; }
    bool HasBias() const {
        return type_ == Conv2DLayerType::Conv2DWithBias || type_ == Conv2DLayerType::Conv2DTransposeWithBias;
    }

private:
    int OnAddOperations(const std::vector<int>& inputs) override;
    bool HasSizeOf(const TrainableNode& other) const override;
    void MutateNeuron(int32_t neuron, const Mutator& mutate) override;
    Conv2DLayerCInfo InfoOfCopy(const char* name, IGraphNode* input) const;

    Conv2DLayerType type_;
    ActivationType activation_;
    Conv2DInfo requestedInfo_;  // Copies start from it, to size themselves from their own input.
    Conv2DGeometry geometry_;
};

}  // namespace Brackenwold

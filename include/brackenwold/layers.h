#pragma once

// The nodes that hold weights, and the pooling layers that go with convolutions.
//
// A new layer has weights and biases drawn from a normal distribution. An instance of a layer computes with that
// layer's weights, on an input of its own, and keeps the layer alive. A record that `Deserialize` refuses leaves the
// node as it was. Each factory logs why it gives null.

#include <cstdint>

#include "brackenwold/context.h"
#include "brackenwold/graph_node.h"
#include "brackenwold/object.h"
#include "brackenwold/resource.h"

namespace Brackenwold {

// ---- Neuron layers ----

enum class NeuronLayerType : uint8_t {
    LinearNoBias,  ///< activation(x W)
    Linear,        ///< activation(x W + b)
    LSTM,          ///< A long short-term memory cell with one state per input row. It takes no activation.
};

struct NeuronLayerCInfo : GraphNodeCInfo {
    IGraphNode* Input = nullptr;
    /// Makes instances of a graph share this very layer, and all that feeds it, instead of instancing them.
    bool StaticInstance = false;
    alignas(4) NeuronLayerType Type = NeuronLayerType::Linear;
    int32_t NeuronCount = 1;  ///< The output dimension.
    ActivationType Activation = ActivationType::Sigmoid;
    /// With `Selu` it is divided by the square root of the number of values that feed a neuron.
    float WeightStandardDeviation = 1.0f;
};

/// A fully connected layer, in which every neuron reads all columns of its input.
class BRACKENWOLD_API INeuronLayer : public Interface<INeuronLayer, IGraphNode, ISerializable> {
public:
    virtual NeuronLayerType GetLayerType() const = 0;
    /// An instance with a recurrent state of its own; null unless `input` is as wide as this layer's.
    virtual ObjectPtr<INeuronLayer> InstanceLayer(const char* name, IGraphNode* input) = 0;
    /// Draws the weights and biases anew. Does nothing on an instance.
    virtual void SetRandomWeights() = 0;
    /// Zeroes an LSTM's state.
    virtual void Reset() = 0;
    /// Advances an LSTM's state by its current input; executing the layer does not. No gradient flows through time.
    virtual void Step() = 0;
};

/// Null when the creation info is refused.
BRACKENWOLD_API ObjectPtr<INeuronLayer> CreateNeuronLayer(const NeuronLayerCInfo& info);

// ---- Parameters ----

struct ParameterCInfo : GraphNodeCInfo {
    int32_t Dimension = 1;
    float WeightMean = 0.0f;
    float WeightStandardDeviation = 1.0f;
};

/// A node without inputs whose output is one row of trainable values.
class BRACKENWOLD_API IParameter : public Interface<IParameter, IGraphNode, ISerializable> {
public:
    /// Draws the values anew; on the parameter of a graph's instance, the shared ones.
    virtual void SetRandomWeights() = 0;
};

/// Null when the creation info is refused.
BRACKENWOLD_API ObjectPtr<IParameter> CreateParameter(const ParameterCInfo& info);

// ---- Convolution ----

/// A plain convolution has no padding and gives (size - filter) / stride + 1 pixels each way; a transposed one gives
/// (size - 1) * stride + filter. A bias has one value for every element of the output.
enum class Conv2DLayerType : uint8_t { Conv2D, Conv2DWithBias, Conv2DTranspose, Conv2DTransposeWithBias };

struct Conv2DLayerCInfo : GraphNodeCInfo {
    Conv2DLayerType Type = Conv2DLayerType::Conv2D;
    ActivationType Activation = ActivationType::None;
    IGraphNode* Input = nullptr;
    /// After a convolution, pooling or unpooling layer the input size is that layer's; leave it at -1 there.
    /// `OutputChannels` must be set.
    Conv2DInfo Info = {.InputWidth = -1,
                       .InputHeight = -1,
                       .InputChannels = -1,
                       .FilterWidth = 4,
                       .FilterHeight = 4,
                       .OutputChannels = -1};
    float WeightStandardDeviation = 1.0f;
};

/// A convolution over images laid out as `Conv2DInfo` describes, with one filter for each output channel.
class BRACKENWOLD_API IConv2DLayer : public Interface<IConv2DLayer, IGraphNode, ISerializable> {
public:
    /// An instance; null unless the images of `input` fit this layer's filters and bias.
    virtual ObjectPtr<IConv2DLayer> InstanceLayer(const char* name, IGraphNode* input) = 0;
    /// Draws the weights and biases anew. Does nothing on an instance.
    virtual void SetRandomWeights() = 0;
};

/// Null when the creation info is refused.
BRACKENWOLD_API ObjectPtr<IConv2DLayer> CreateConv2DLayer(const Conv2DLayerCInfo& info);

// ---- Pooling ----

struct PoolingLayerCInfo : GraphNodeCInfo {
    IGraphNode* Input = nullptr;
    PoolType Type = PoolType::Max;
    /// -1 after a convolution layer, and required after any other node. The channel count follows from them.
    int32_t InputWidth = -1;
    int32_t InputHeight = -1;
};

/// Halves the width and height of images, rounding up.
class BRACKENWOLD_API IPoolingLayer : public Interface<IPoolingLayer, IGraphNode> {};

/// Null when the creation info is refused.
BRACKENWOLD_API ObjectPtr<IPoolingLayer> CreatePoolingLayer(const PoolingLayerCInfo& info);

struct UnpoolingLayerCInfo : GraphNodeCInfo {
    IGraphNode* Input = nullptr;  ///< As wide as the output of `PoolingLayer`.
    IPoolingLayer* PoolingLayer = nullptr;
};

/// Doubles the width and height of pooled images. A value goes where its pooling layer found the maximum, or after
/// average pooling to all four cells.
class BRACKENWOLD_API IUnpoolingLayer : public Interface<IUnpoolingLayer, IGraphNode> {};

/// Null when the creation info is refused.
BRACKENWOLD_API ObjectPtr<IUnpoolingLayer> CreateUnpoolingLayer(const UnpoolingLayerCInfo& info);

}  // namespace Brackenwold

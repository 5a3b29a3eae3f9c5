/*
 * Creates neuron, convolution, pooling and unpooling layers as well as parameters, and forwards
 * resets, steps, random weights and instancing to them. Neuron layers, convolution layers and
 * parameters are built by their class's own `Create`; the two pooling kinds go through the object
 * factory. Either way an exception is caught and logged, and the caller receives null. Flat
 * records carry enums as plain numbers and inputs as handles, which are translated here.
 */
#include "brackenwold/c/layers.h"
#include "brackenwold/layers.h"
#include "capi/boundary.h"
#include "capi/node_records.h"
#include "graph/layers/conv2d_layer.h"
#include "graph/layers/neuron_layer.h"
#include "graph/layers/parameter.h"
#include "graph/layers/pooling_layers.h"

using namespace Brackenwold;

ObjectPtr<INeuronLayer> Brackenwold::CreateNeuronLayer(const NeuronLayerCInfo& info) {
    return Guard([&] { return NeuronLayer::Create(info); });
}

Handle NeuronLayer_CreateInstance(const NeuronLayerCInfoFlat* info) {
    return CreateFromFlat(info, [](const NeuronLayerCInfoFlat& flat) {
        // The casts do not check the range, so a number outside either enum reaches
        // `NeuronLayer::Create` as it is. An input handle that is not a node becomes null.
        return CreateNeuronLayer({NodeHeadOf(flat), GetRawPointer<IGraphNode>(flat.Input), flat.StaticInstance != 0,
                                  static_cast<NeuronLayerType>(flat.Type), flat.NeuronCount,
                                  static_cast<ActivationType>(flat.Activation), flat.WeightStandardDeviation});
    });
}

Handle NeuronLayer_InstanceLayer(Handle layer, const char* name, Handle input) {
    // Both objects are kept alive during the call: the layer by `Call` and the input by the
    // temporary from `Hold`. An input that is not a node is passed as null.
    return Call<INeuronLayer>(layer,
                              [&](INeuronLayer& l) { return l.InstanceLayer(name, Hold<IGraphNode>(input).Get()); });
}

void NeuronLayer_SetRandomWeights(Handle layer) {
    Call<INeuronLayer>(layer, [](INeuronLayer& l) { l.SetRandomWeights(); });
}

void NeuronLayer_Reset(Handle layer) {
    Call<INeuronLayer>(layer, [](INeuronLayer& l) { l.Reset(); });
}

void NeuronLayer_Step(Handle layer) {
    Call<INeuronLayer>(layer, [](INeuronLayer& l) { l.Step(); });
}

ObjectPtr<IParameter> Brackenwold::CreateParameter(const ParameterCInfo& info) {
    return Guard([&] { return Parameter::Create(info); });
}

Handle Parameter_CreateInstance(const ParameterCInfoFlat* info) {
    return CreateFromFlat(info, [](const ParameterCInfoFlat& flat) {
        // The mean comes before the standard deviation; the two are matched by position, so
        // swapping them could go unnoticed by the compiler.
        return CreateParameter({NodeHeadOf(flat), flat.Dimension, flat.WeightMean, flat.WeightStandardDeviation});
    });
}

void Parameter_SetRandomWeights(Handle parameter) {
    Call<IParameter>(parameter, [](IParameter& p) { p.SetRandomWeights(); });
}

ObjectPtr<IConv2DLayer> Brackenwold::CreateConv2DLayer(const Conv2DLayerCInfo& info) {
    return Guard([&] { return Conv2DLayer::Create(info); });
}

Handle Conv2DLayer_CreateInstance(const Conv2DLayerCInfoFlat* info) {
    return CreateFromFlat(info, [](const Conv2DLayerCInfoFlat& flat) {
        // The inner braces fill one nested record with the eight sizes. They go by position, with
        // width before height for the input, the filter and the stride, and the output channels
        // last.
        return CreateConv2DLayer({NodeHeadOf(flat),
                                  static_cast<Conv2DLayerType>(flat.Type),
                                  static_cast<ActivationType>(flat.Activation),
                                  GetRawPointer<IGraphNode>(flat.Input),
                                  {flat.InputWidth, flat.InputHeight, flat.InputChannels, flat.FilterWidth,
                                   flat.FilterHeight, flat.StrideWidth, flat.StrideHeight, flat.OutputChannels},
                                  flat.WeightStandardDeviation});
    });
}

Handle Conv2DLayer_InstanceLayer(Handle layer, const char* name, Handle input) {
    return Call<IConv2DLayer>(layer,
                              [&](IConv2DLayer& l) { return l.InstanceLayer(name, Hold<IGraphNode>(input).Get()); });
}

void Conv2DLayer_SetRandomWeights(Handle layer) {
    Call<IConv2DLayer>(layer, [](IConv2DLayer& l) { l.SetRandomWeights(); });
}

ObjectPtr<IPoolingLayer> Brackenwold::CreatePoolingLayer(const PoolingLayerCInfo& info) {
    return CreateGuarded<PoolingLayer>(info);
}

Handle PoolingLayer_CreateInstance(const PoolingLayerCInfoFlat* info) {
    return CreateFromFlat(info, [](const PoolingLayerCInfoFlat& flat) {
        // 0 selects maximum pooling and every other number average pooling, so 1 and 7 mean the
        // same and no value is refused here.
        return CreatePoolingLayer({NodeHeadOf(flat), GetRawPointer<IGraphNode>(flat.Input),
                                   flat.Type == 0 ? PoolType::Max : PoolType::Average, flat.InputWidth,
                                   flat.InputHeight});
    });
}

ObjectPtr<IUnpoolingLayer> Brackenwold::CreateUnpoolingLayer(const UnpoolingLayerCInfo& info) {
    return CreateGuarded<UnpoolingLayer>(info);
}

Handle UnpoolingLayer_CreateInstance(const UnpoolingLayerCInfoFlat* info) {
    return CreateFromFlat(info, [](const UnpoolingLayerCInfoFlat& flat) {
        // The second handle must be a pooling layer. Any other node, even a valid one, becomes
        // null in the cast and is left to the factory to judge.
        return CreateUnpoolingLayer(
            {NodeHeadOf(flat), GetRawPointer<IGraphNode>(flat.Input), GetRawPointer<IPoolingLayer>(flat.PoolingLayer)});
    });
}

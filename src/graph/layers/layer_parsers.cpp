// The layers' entries in a graph definition.

#include <cstdint>
#include <string_view>

#include "graph/definition/node_reader.h"
#include "graph/layers/conv2d_layer.h"
#include "graph/layers/neuron_layer.h"
#include "graph/layers/parameter.h"
#include "graph/layers/pooling_layers.h"

namespace Brackenwold {
namespace {

// The table holds no enumerator values, so the place of a name is its only link to
// `NeuronLayerType`. A new type needs its name at the matching place; the same goes for the pool
// types below.
constexpr std::string_view kNeuronLayerTypeNames[] = {"LinearNoBias", "Linear", "LSTM"};
constexpr std::string_view kPoolTypeNames[] = {"Max", "Average"};

// Both convolution parsers take their messages from here. The parts in braces are placeholders for
// the reader to fill in, so their spelling has to stay.
constexpr NodeWording kConv2DWording = {.MissingParameters = "{node} - Missing 'Parameters'",
                                        .Required = "{node} - Missing / Invalid '{key}'",
                                        .Optional = "{node} - Invalid '{key}'",
                                        .NodeNotFound = "{node} - Could not find input '{value}'"};

// All keys are read before the single check at the end, so `info` may be incomplete until then.
// Optional reads that pass in a field's current value keep the defaults of `NeuronLayerCInfo` in
// one place.
ObjectPtr<IGraphNode> ParseNeuronLayerNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry);
    NeuronLayerCInfo info{reader.Head()};
    info.Input = reader.RequiredNode("Input");
    info.Type = reader.RequiredEnum<NeuronLayerType>("Type", kNeuronLayerTypeNames, "Unknown layer type '{value}'");
    // The fallback is the `None` written here, not the value that `info` starts with, so changing
    // that default leaves definitions without this key as they are.
    info.Activation = reader.OptionalEnum("ActivationType", ActivationType::None, kActivationTypeNames,
                                          "Unknown activation type '{value}'");
    info.NeuronCount = reader.Required<int32_t>("NeuronCount");
    info.WeightStandardDeviation = reader.Optional("WeightStandardDeviation", info.WeightStandardDeviation);
    info.StaticInstance = reader.Optional("StaticInstance", info.StaticInstance);
    // A failed read may have left `info` without an input, so creation is not tried then. `Create`
    // still checks the values: a `NeuronCount` of 0 gives null there.
    return reader.Failed() ? nullptr : NeuronLayer::Create(info);
}

ObjectPtr<IGraphNode> ParseNeuronLayerInstanceNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry);
    const GraphNodeCInfo head = reader.Head();
    IGraphNode* input = reader.RequiredNode("Input");
    auto* source = reader.RequiredNode<NeuronLayer>("Instance", "Could not find neuron layer '{value}' to instance");
    // `source` may be dereferenced only after the check. Type, size and activation come from it,
    // and the entry adds a name and an input. That input must have the output dimension the source
    // was built on: a source for 128 values refuses an input of 64.
    return reader.Failed() ? nullptr : source->InstanceLayer(head.Name, input);
}

ObjectPtr<IGraphNode> ParseParameter(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry, {.MissingParameters = "Missing Parameters"});
    // This makes the key mandatory. The `Optional` read further down would by itself accept an
    // entry without it and take the default of `info`.
    reader.Expect("Dimension", "Missing Dimension");
    ParameterCInfo info{reader.Head()};
    info.Dimension = reader.Optional("Dimension", info.Dimension);
    info.WeightMean = reader.Optional("WeightMean", info.WeightMean);
    info.WeightStandardDeviation = reader.Optional("WeightStandardDeviation", info.WeightStandardDeviation);
    return reader.Failed() ? nullptr : Parameter::Create(info);
}

ObjectPtr<IGraphNode> ParseConv2DLayerNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry, kConv2DWording);
    Conv2DLayerCInfo layer{reader.Head()};
    layer.Input = reader.RequiredNode("Input");
    layer.Type =
        reader.RequiredEnum<Conv2DLayerType>("Type", kConv2DLayerTypeNames, "{node} - Unknown layer type '{value}'");
    layer.WeightStandardDeviation = reader.Optional("WeightStandardDeviation", layer.WeightStandardDeviation);
    Conv2DInfo& info = layer.Info;
    info.InputWidth = reader.Optional("InputWidth", info.InputWidth);
    info.InputHeight = reader.Optional("InputHeight", info.InputHeight);
    info.InputChannels = reader.Optional("InputChannels", info.InputChannels);
    info.FilterWidth = reader.Optional("FilterWidth", info.FilterWidth);
    info.FilterHeight = reader.Optional("FilterHeight", info.FilterHeight);
    info.StrideWidth = reader.Optional("StrideWidth", info.StrideWidth);
    info.StrideHeight = reader.Optional("StrideHeight", info.StrideHeight);
    // The one size that an entry has to give. The text passed here replaces `Required` of
    // `kConv2DWording`, so this message does not start with the node.
    info.OutputChannels = reader.Required<int32_t>("OutputChannels", "Missing / Invalid '{key}'");
    layer.Activation = reader.OptionalEnum("ActivationType", layer.Activation, kActivationTypeNames,
                                           "{node} - Invalid activation '\"{value}\"'");
    return reader.Failed() ? nullptr : Conv2DLayer::Create(layer);
}

ObjectPtr<IGraphNode> ParseConv2DLayerInstanceNode(Graph& graph, JsonValue entry) {
    NodeWording wording = kConv2DWording;
    wording.Name = NameRead::First;
    NodeReader reader(graph, entry, wording);
    const GraphNodeCInfo head = reader.Head();
    IGraphNode* input = reader.RequiredNode("Input");
    auto* source =
        reader.RequiredNode<Conv2DLayer>("Instance", "{node} - Could not find conv2d layer '{value}' to instance");
    return reader.Failed() ? nullptr : source->InstanceLayer(head.Name, input);
}

ObjectPtr<IGraphNode> ParsePoolingLayerNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry);
    PoolingLayerCInfo info{reader.Head()};
    info.Input = reader.RequiredNode("Input");
    info.Type = reader.RequiredEnum<PoolType>("Type", kPoolTypeNames, "Unknown pool type '{value}'");
    info.InputWidth = reader.Optional("InputWidth", info.InputWidth);
    info.InputHeight = reader.Optional("InputHeight", info.InputHeight);
    return reader.Create<PoolingLayer>(info);
}

ObjectPtr<IGraphNode> ParseUnpoolingLayerNode(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry);
    UnpoolingLayerCInfo info{reader.Head()};
    info.Input = reader.RequiredNode("Input");
    // Looked up by interface, so the entry may name whichever node implements `IPoolingLayer`.
    // Unlike for a pooling layer, no image size is read.
    info.PoolingLayer = reader.RequiredNode<IPoolingLayer>("PoolingLayer", "Could not find pooling layer '{value}'");
    return reader.Create<UnpoolingLayer>(info);
}

// Registration is a side effect of initialising this array, and the stored results are not read.
// The array has internal linkage, so in a static library something else must cause this object
// file to be linked. A new parser needs an entry here.
[[maybe_unused]] const bool kRegistered[] = {
    RegisterNodeParser("NeuronLayer", ParseNeuronLayerNode),
    RegisterNodeParser("NeuronLayerInstance", ParseNeuronLayerInstanceNode),
    RegisterNodeParser("Parameter", ParseParameter),
    RegisterNodeParser("Conv2DLayer", ParseConv2DLayerNode),
    RegisterNodeParser("Conv2DLayerInstance", ParseConv2DLayerInstanceNode),
    RegisterNodeParser("PoolingLayer", ParsePoolingLayerNode),
    RegisterNodeParser("UnpoolingLayer", ParseUnpoolingLayerNode),
};

}  // namespace
}  // namespace Brackenwold

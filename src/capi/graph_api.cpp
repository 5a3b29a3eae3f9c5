/*
 * Creates graphs, input nodes and graph components, and gives hosts flat access to them and to the
 * operations common to graph nodes. A graph starts out empty and may then be filled from a
 * definition string or a resource. Flat binding arrays are first converted to the C++ form by one
 * helper, which serves both binding on a graph and building a component. Handles inside records
 * are borrowed, while handles passed as arguments are held for the duration of the statement.
 */
#include "brackenwold/c/graph.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "brackenwold/graph.h"
#include "capi/boundary.h"
#include "capi/node_records.h"
#include "core/node_types.h"
#include "graph/graph.h"
#include "graph/nodes/buffer_input.h"
#include "graph/nodes/component_input.h"
#include "graph/nodes/graph_component.h"

using namespace Brackenwold;

namespace {

// A context handle that is null or of another kind becomes a null context, which goes on to the
// graph's factory.
GraphCInfo FromFlat(const GraphCInfoFlat& flat) {
    return {{flat.ResourceName}, GetRawPointer<IContext>(flat.Context)};
}

/// Nothing, after logging, when there are too many. A null array gives empty bindings, which the graph reports.
std::optional<std::vector<ComponentInputBinding>> FixUpComponentInputBindings(const ComponentInputBindingFlat* flat,
                                                                              int32_t count) {
    constexpr int32_t kMaxCount = BRACKENWOLD_MAX_COMPONENT_INPUT_BINDINGS;
    // The limit itself is accepted; only a larger count is refused. The check comes before the
    // allocation and before the array is read.
    if (count > kMaxCount) {
        ReportError() << "Binding count exceeded. Expected <= " << kMaxCount << ", got " << count;
        return std::nullopt;
    }
    // A negative count would turn into a huge vector size, so it is raised to 0: -1 gives an empty
    // vector. The size comes from the count alone, so a null array with a count of 3 still gives
    // three default bindings.
    std::vector<ComponentInputBinding> bindings(std::max(count, 0));
    for (int32_t i = 0; flat && i < count; ++i) {
        // The node is borrowed, so its handle must outlive the use of the binding. A handle that
        // is not a node leaves null in its slot, which keeps the later bindings at their own
        // indexes.
        bindings[i] = {flat[i].InputName, GetRawPointer<IGraphNode>(flat[i].Node)};
    }
    return bindings;
}

}  // namespace

// ---- Graphs ----

ObjectPtr<IGraph> Brackenwold::CreateEmptyGraph(const GraphCInfo& info) {
    return Guard([&] { return ObjectFactory::MakeValidObject<Graph>(info); });
}

ObjectPtr<IGraph> Brackenwold::CreateGraphFromDefinition(const GraphCInfo& info, const char* definition) {
    // The loading method is on the internal interface, so the new graph is taken as an
    // `IGraphInternal` first.
    const ObjectPtr<IGraphInternal> graph = CreateEmptyGraph(info);
    // A definition that fails to load gives null, and the partly loaded graph is released when the
    // local pointer goes out of scope.
    return graph && graph->LoadFromString(definition) ? graph : nullptr;
}

ObjectPtr<IGraph> Brackenwold::CreateGraphFromResource(const GraphCInfo& info, const char* suffix) {
    ObjectPtr<IGraph> graph = CreateEmptyGraph(info);
    if (graph) {
        // The outcome of the load does not affect the return value: once the empty graph exists,
        // it is returned. Unlike with `CreateGraphFromDefinition`, a non-null result is no proof
        // that the content was loaded.
        graph->Load(suffix);
    }
    return graph;
}

Handle Graph_CreateEmpty(const GraphCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) { return CreateEmptyGraph(FromFlat(flat)); });
}

Handle Graph_CreateFromDefinition(const GraphCInfoFlat* info, const char* definition) {
    // `CreateFromFlat` puts its barrier around loading as well as construction, so an exception
    // from either is logged and gives null.
    return CreateFromFlat(info,
                          [&](const auto& flat) { return CreateGraphFromDefinition(FromFlat(flat), definition); });
}

Handle Graph_CreateFromResource(const GraphCInfoFlat* info, const char* suffix) {
    return CreateFromFlat(info, [&](const auto& flat) { return CreateGraphFromResource(FromFlat(flat), suffix); });
}

const char* Graph_GetName(Handle graph) {
    // The text is not copied, and `Call` drops its reference on return. The host's own reference
    // has to keep the graph alive while the text is read.
    return Call<IGraph>(graph, [](IGraph& g) { return g.GetName(); });
}

Handle Graph_GetContext(Handle graph) {
    return Call<IGraph>(graph, [](IGraph& g) { return g.GetContext(); });
}

Handle Graph_DeepCopy(Handle graph) {
    return Call<IGraph>(graph, [](IGraph& g) { return g.DeepCopy(); });
}

Handle Graph_Instance(Handle graph) {
    return Call<IGraph>(graph, [](IGraph& g) { return g.Instance(); });
}

void Graph_BindComponentInputs(Handle graph, const ComponentInputBindingFlat* bindings, int32_t count) {
    Call<IGraph>(graph, [&](IGraph& g) {
        // Too many bindings have already been logged by the helper; the graph is then left as it
        // was, without a partial binding.
        if (const auto converted = FixUpComponentInputBindings(bindings, count)) {
            // The host's count is passed on, not the vector's size, so a count of -1 reaches the
            // graph as -1 although the vector is empty.
            g.BindComponentInputs(converted->data(), count);
        }
    });
}

void Graph_CopyWeightsFrom(Handle graph, Handle source, float factor) {
    // The source is held until the copy ends. If its handle is not a graph, the target receives
    // null as the source.
    Call<IGraph>(graph, [&](IGraph& g) { g.CopyWeightsFrom(Hold<IGraph>(source).Get(), factor); });
}

void Graph_SetRandomWeights(Handle graph) {
    Call<IGraph>(graph, [](IGraph& g) { g.SetRandomWeights(); });
}

float Graph_GetWeightStandardDeviation(Handle graph) {
    return Call<IGraph>(graph, [](IGraph& g) { return g.GetWeightStandardDeviation(); });
}

void Graph_AddNode(Handle graph, Handle node) {
    Call<IGraph>(graph, [&](IGraph& g) { g.AddNode(Hold<IGraphNode>(node).Get()); });
}

Handle Graph_GetNode(Handle graph, const char* name, const char* typeName) {
    return Call<IGraph>(graph, [&](IGraph& g) {
        const ObjectPtr<IGraphNode> node = g.GetNode(name);
        // The node is returned only if it also supports the interface registered for `typeName`. A
        // missing node, a null type name and a node of another type all give null without a report
        // here. On a match the returned copy carries a reference that passes to the host.
        return node && typeName && node->QueryInterface(GetNodeTypeClassId(typeName)) ? node : nullptr;
    });
}

Handle Graph_GetOutputNode(Handle graph, int32_t index) {
    return Call<IGraph>(graph, [&](IGraph& g) { return g.GetOutputNode(index); });
}

int32_t Graph_GetSequenceLength(Handle graph) {
    return Call<IGraph>(graph, [](IGraph& g) { return g.GetSequenceLength(); });
}

void Graph_SetSequenceLength(Handle graph, int32_t length) {
    Call<IGraph>(graph, [&](IGraph& g) { g.SetSequenceLength(length); });
}

void Graph_ResetNeuronLayers(Handle graph) {
    Call<IGraph>(graph, [](IGraph& g) { g.ResetNeuronLayers(); });
}

void Graph_StepNeuronLayers(Handle graph, int32_t resetAtSequenceEnd) {
    // Only a positive value asks for the reset: 1 does, while 0 and -1 do not. The other integer
    // flags in the flat functions are compared with `!= 0`.
    Call<IGraph>(graph, [&](IGraph& g) { g.StepNeuronLayers(resetAtSequenceEnd > 0); });
}

// ---- Any node ----

const char* GraphNode_GetName(Handle node) {
    return Call<IGraphNode>(node, [](IGraphNode& n) { return n.GetName(); });
}

int32_t GraphNode_GetOutputDimension(Handle node) {
    return Call<IGraphNode>(node, [](IGraphNode& n) { return n.GetOutputDimension(); });
}

Handle GraphNode_Execute(Handle node) {
    return Call<IGraphNode>(node, [](IGraphNode& n) { return n.Execute(); });
}

Handle GraphNode_GetLastExecutionResult(Handle node) {
    return Call<IGraphNode>(node, [](IGraphNode& n) { return n.GetLastExecutionResult(); });
}

// ---- Inputs ----

ObjectPtr<IBufferInput> Brackenwold::CreateBufferInput(const BufferInputCInfo& info) {
    // Creation goes through the class's own `Create`, whereas component inputs use the object
    // factory; the guard covers both routes alike.
    return Guard([&] { return BufferInput::Create(info); });
}

Handle BufferInput_CreateInstance(const BufferInputCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) { return CreateBufferInput({NodeHeadOf(flat), flat.Dimension}); });
}

int64_t BufferInput_GetRowCount(Handle input) {
    return Call<IBufferInput>(input, [](IBufferInput& i) { return i.GetRowCount(); });
}

void BufferInput_SetValues(Handle input, const float* values, int64_t count) {
    // The values pointer and the count reach the input unchanged; `Call` checks only the handle.
    Call<IBufferInput>(input, [&](IBufferInput& i) { i.SetValues(values, count); });
}

void BufferInput_ZeroData(Handle input) {
    Call<IBufferInput>(input, [](IBufferInput& i) { i.ZeroData(); });
}

ObjectPtr<IComponentInput> Brackenwold::CreateComponentInput(const ComponentInputCInfo& info) {
    return CreateGuarded<ComponentInput>(info);
}

Handle ComponentInput_CreateInstance(const ComponentInputCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        return CreateComponentInput({NodeHeadOf(flat), flat.Dimension});
    });
}

Handle ComponentInput_GetInputNode(Handle input) {
    return Call<IComponentInput>(input, [](IComponentInput& i) { return i.GetInputNode(); });
}

// ---- Components ----

ObjectPtr<IGraphComponent> Brackenwold::CreateGraphComponent(const GraphComponentCInfo& info) {
    return CreateGuarded<GraphComponent>(info);
}

Handle GraphComponent_CreateInstance(const GraphComponentCInfoFlat* info) {
    // The return type is written out because the two returns, `nullptr` and an object pointer,
    // would otherwise deduce different types.
    return CreateFromFlat(info, [](const auto& flat) -> ObjectPtr<IGraphComponent> {
        const auto bindings = FixUpComponentInputBindings(flat.InputBindings, flat.InputBindingCount);
        // Too many bindings stop the creation before the component's factory is called. The helper
        // has logged the reason.
        if (!bindings) {
            return nullptr;
        }
        // The bindings live in a vector local to this lambda, so the pointer is good only until
        // the factory returns. The count is the record's own, even when it is negative and the
        // vector is empty.
        return CreateGraphComponent({NodeHeadOf(flat), GetRawPointer<IGraph>(flat.InnerGraph), flat.OutputNode,
                                     bindings->data(), flat.InputBindingCount});
    });
}

Handle GraphComponent_GetGraph(Handle component) {
    return Call<IGraphComponent>(component, [](IGraphComponent& c) { return c.GetGraph(); });
}

/*
 * Wraps a whole graph as one node of another. The inner output node becomes the component's input,
 * so execution, results and operations are forwarded to it. Copies are made over either a deep
 * copy or an instance of the inner graph, are checked for the same output node, and only then have
 * their component inputs bound. The parsers build a component from a graph resource, or from a
 * component already in the outer graph.
 */
#include "graph/nodes/graph_component.h"

#include <vector>

#include "core/report.h"
#include "graph/definition/node_reader.h"

namespace Brackenwold {

bool GraphComponent::ValidateParameters(const GraphComponentCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    // The inner graph must be this library's own `Graph`, not merely some `IGraph`, since it is
    // stored and used as one.
    if (!Cast<Graph>(info.InnerGraph)) {
        ReportError<GraphComponent>() << "Invalid graph";
        return false;
    }
    return true;
}

// Builds the node first through the other constructor, so that `graph_` is set when the bindings
// are applied.
GraphComponent::GraphComponent(const GraphComponentCInfo& info) : GraphComponent(info, BindLater{}) {
    graph_->BindComponentInputs(info.InputBindings, info.InputBindingCount);
}

GraphComponent::GraphComponent(const GraphComponentCInfo& info, BindLater) : Implements(info), graph_(info.InnerGraph) {
    if (info.OutputNode && *info.OutputNode) {
        // An output name that is not found does not fail the construction: the component has no
        // input, and `outputName_` stays empty. `UnboundCopyOver` relies on that to detect the
        // loss.
        if (const ObjectPtr<IGraphNode> output = graph_->GetNode(info.OutputNode)) {
            AddInput(output.Get());
            outputName_ = info.OutputNode;
        }
    }
}

ObjectPtr<IMatrix> GraphComponent::Execute() {
    // Without an output node there is nothing to run, and the result is null.
    return GetInputs().empty() ? nullptr : GetInputs()[0]->Execute();
}

ObjectPtr<IMatrix> GraphComponent::GetLastExecutionResult() {
    return GetInputs().empty() ? nullptr : GetInputs()[0]->GetLastExecutionResult();
}

ObjectPtr<IGraphNodeInternal> GraphComponent::DeepCopy(const char* name, NodeList /*inputs*/) {
    // The inner graph is deep-copied and the copy is given no bindings. The temporary pointer
    // keeps the new graph alive until `CopyOver` returns.
    return CopyOver(name, graph_->DeepCopy().Get(), {});
}

ObjectPtr<IGraphNodeInternal> GraphComponent::Instance(const char* name, NodeList /*inputs*/) {
    return InstanceWithBindings(name, {});
}

ObjectPtr<IGraphNodeInternal> GraphComponent::InstanceWithBindings(const char* name,
                                                                   std::span<const ComponentInputBinding> bindings) {
    // Differs from `DeepCopy` in taking an instance of the inner graph and in applying the
    // caller's bindings to it.
    return CopyOver(name, graph_->Instance().Get(), bindings);
}

ObjectPtr<GraphComponent> GraphComponent::UnboundCopyOver(const char* name, IGraph* graph) const {
    const GraphComponentCInfo info{HeadOfCopy(name), graph, outputName_.c_str()};
    const auto copy = ObjectFactory::CreateObject<GraphComponent>(info, BindLater{});
    // The names differ when the original had an output node and the new graph lacks it. With no
    // output on either side both are empty, and the copy is accepted.
    return copy && copy->outputName_ == outputName_ ? copy : nullptr;
}

ObjectPtr<IGraphNodeInternal> GraphComponent::CopyOver(const char* name, IGraph* graph,
                                                       std::span<const ComponentInputBinding> bindings) const {
    const ObjectPtr<GraphComponent> copy = UnboundCopyOver(name, graph);
    if (copy) {
        // Bound only once the copy is known to be usable; an empty span passes a count of 0.
        graph->BindComponentInputs(bindings.data(), static_cast<int32_t>(bindings.size()));
    }
    return copy;
}

namespace {

constexpr NodeWording kWording{.MissingParameters = "Missing Parameters", .Name = NameRead::LeftToFactory};

/// A binding that cannot be read is logged and left out. The names belong to the definition.
std::vector<ComponentInputBinding> ParseGraphComponentComponentInputBindings(Graph& graph, NodeReader& reader) {
    const JsonValue list = reader["InputBindings"];
    // An absent list is fine and gives no bindings; only a value of another type is complained
    // about.
    if (list.IsPresent() && !list.IsArray()) {
        reader.Complain("{graph} | {node} - 'InputBindings' parameter is not an array");
    }
    std::vector<ComponentInputBinding> bindings;
    for (const JsonValue binding : list.Elements()) {
        const JsonValue input = binding["InputName"];
        const auto inputName = input.As<const char*>();
        const auto nodeName = binding["NodeName"].As<const char*>();
        if (!inputName) {
            reader.Complain("Binding is missing 'InputName' parameter");
        } else if (!nodeName) {
            reader.Complain("{graph} | {node} - Binding '{key}' is missing 'NodeName' parameter", *inputName);
        } else if (const ObjectPtr<IGraphNode> node = graph.GetNode(*nodeName)) {
            // The binding holds a plain pointer and takes no reference, so it counts on the outer
            // graph to keep the node.
            bindings.push_back({*inputName, node.Get()});
        } else {
            reader.Complain(
                "{graph} | {node} - Could not find node '{value}' in graph for binding to component input '{key}'",
                input.Print().c_str(), binding["NodeName"]);
        }
    }
    return bindings;
}

/// A missing definition gives an empty graph. One that is half built, or lacks its stored weights, is of no use.
ObjectPtr<Graph> LoadInnerGraph(const Graph& outer, const std::string& resource) {
    // The inner graph is made with the outer graph's context, so that the operations of both
    // belong to the same one.
    const auto graph = ObjectFactory::MakeObject<Graph>(GraphCInfo{{resource.c_str()}, outer.GetContext().Get()});
    const ResultCode result = graph->LoadAsComponentOf(outer);
    const bool isMissing = result == ResultCode::AssetNotFound || result == ResultCode::NoResourceName;
    // Only the two results for a missing definition are forgiven; any other failure drops the
    // graph.
    return result == ResultCode::Success || isMissing ? graph : nullptr;
}

ObjectPtr<IGraphNode> ParseGraphComponent(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry, kWording);
    reader.Expect("GraphResource", "A graph resource is required");
    const auto resource = reader.Converted<std::string>("GraphResource");
    if (reader.Failed()) {
        return nullptr;
    }
    // The inner graph comes before the rest of the entry, the name included.
    const ObjectPtr<Graph> inner = LoadInnerGraph(graph, resource);
    // Tells a load that failed, which refuses the entry, from a missing definition, which gave an
    // empty graph and goes on.
    if (!inner) {
        reader.Refuse("Could not create graph from resource '{key}'", resource.c_str());
        return nullptr;
    }
    const GraphNodeCInfo head = reader.Head();
    const auto bindings = ParseGraphComponentComponentInputBindings(graph, reader);
    // Kept in a local because the creation info takes only its characters; `bindings` and `inner`
    // must likewise outlive the call.
    const auto outputNode = reader.Converted<std::string>("OutputNode");
    return reader.Create<GraphComponent>(GraphComponentCInfo{head, inner.Get(), outputNode.c_str(), bindings.data(),
                                                             static_cast<int32_t>(bindings.size())});
}

ObjectPtr<IGraphNode> ParseGraphComponentInstance(Graph& graph, JsonValue entry) {
    NodeReader reader(graph, entry, kWording);
    // The source is looked up in the graph being parsed, so it has to be there before the entry
    // that instances it.
    auto* source = reader.NodeNamed<IGraphComponentInternal>(reader["Instance"],
                                                             "Could not find graph component '{value}' to instance");
    const auto bindings = ParseGraphComponentComponentInputBindings(graph, reader);
    const std::string name = entry["Name"].To<std::string>().value_or("");
    // The failure test comes first, since `source` cannot be used when the lookup has failed.
    return reader.Failed() ? nullptr : source->InstanceWithBindings(name.c_str(), bindings);
}

// Both constants exist for their initialisers, which register a parser under each type name.
const bool kComponentRegistered = RegisterNodeParser("GraphComponent", ParseGraphComponent);
const bool kComponentInstanceRegistered = RegisterNodeParser("GraphComponentInstance", ParseGraphComponentInstance);

}  // namespace
}  // namespace Brackenwold

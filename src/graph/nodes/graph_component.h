#pragma once

#include <span>
#include <string>

#include "graph/graph.h"
#include "graph/graph_node.h"

namespace Brackenwold {

class IGraphComponentInternal : public Interface<IGraphComponentInternal, IGraphComponent> {
public:
    /// Without a reference.
    virtual Graph* GetGraphInternal() const = 0;
    /// A component over an instance of the inner graph, or null.
    virtual ObjectPtr<IGraphNodeInternal> InstanceWithBindings(const char* name,
                                                               std::span<const ComponentInputBinding> bindings) = 0;
};

/// The inner graph's output node, if there is one, is the component's only input.
class GraphComponent final : public Implements<GraphComponent, GraphNode, IGraphComponentInternal> {
public:
    /// Leaves the inner graph's `BindComponentInputs` to the caller.
    struct BindLater {};

    static bool ValidateParameters(const GraphComponentCInfo& info);
    explicit GraphComponent(const GraphComponentCInfo& info);
    GraphComponent(const GraphComponentCInfo& info, BindLater);

    ObjectPtr<IMatrix> Execute() override;
    ObjectPtr<IMatrix> GetLastExecutionResult() override;
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;
    ObjectPtr<IGraphNodeInternal> Instance(const char* name, NodeList inputs) override;

    ObjectPtr<IGraph> GetGraph() const override { return graph_; }
    Graph* GetGraphInternal() const override { return graph_.Get(); }
    ObjectPtr<IGraphNodeInternal> InstanceWithBindings(const char* name,
                                                       std::span<const ComponentInputBinding> bindings) override;

    /// A component like this one over a copy of its graph, with inputs yet to be bound. Null when there is no copy, or
    /// when it lacks the output node.
    ObjectPtr<GraphComponent> UnboundCopyOver(const char* name, IGraph* graph) const;

private:
    ObjectPtr<IGraphNodeInternal> CopyOver(const char* name, IGraph* graph,
                                           std::span<const ComponentInputBinding> bindings) const;
    int OnAddOperations(const std::vector<int>& inputs) override { return inputs.empty() ? kNoOperation : inputs[0]; }

    ObjectPtr<Graph> graph_;
    std::string outputName_;  // As it was given, since it may lead into a further component. Empty for none.
};

}  // namespace Brackenwold

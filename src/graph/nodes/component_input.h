#pragma once

#include "graph/graph_node.h"

namespace Brackenwold {

/// Has no operation of its own: the node that it is bound to is its only input, and lends it its operation.
class ComponentInput final : public Implements<ComponentInput, GraphNode, IComponentInputInternal> {
public:
    static bool ValidateParameters(const ComponentInputCInfo& info);
    explicit ComponentInput(const ComponentInputCInfo& info);

    /// The copy is unbound.
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

    ObjectPtr<IGraphNode> GetInputNode() const override { return GetInputs().empty() ? nullptr : GetInputs()[0]; }
    void BindInput(IGraphNode* input) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;
};

}  // namespace Brackenwold

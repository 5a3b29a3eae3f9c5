/*
 * Declares the nodes whose operation selects by a `ChoiceType`. `ValidateParameters` is static, so
 * an info struct can be checked before a node exists. The fields hold just the settings that
 * `DeepCopy` and `OnAddOperations` need again; the inputs are kept by the base class.
 */
#pragma once

#include <vector>

#include "brackenwold/operation_nodes.h"
#include "graph/graph_node.h"

namespace Brackenwold {

/// Marks the node by which a discrete policy picks an action. Its one input holds the logits.
class IChoiceNodeInternal : public Interface<IChoiceNodeInternal, IGraphNode> {};

class ChoiceNode final : public Implements<ChoiceNode, GraphNode, IChoiceNodeInternal> {
public:
    static bool ValidateParameters(const ChoiceNodeCInfo& info);
    explicit ChoiceNode(const ChoiceNodeCInfo& info);
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;

    // `Random` or `Max`, as the constructor maps other values to `Random`.
    ChoiceType type_;
    // 0 is by row, 1 is by column.
    int32_t axis_;
};

// Input 0 is the selector, and the choices follow from input 1.
class MultiplexerNode final : public Implements<MultiplexerNode, GraphNode> {
public:
    static bool ValidateParameters(const MultiplexerNodeCInfo& info);
    explicit MultiplexerNode(const MultiplexerNodeCInfo& info);
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;

    ChoiceType selectionMethod_;
};

}  // namespace Brackenwold

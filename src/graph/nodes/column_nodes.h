/*
 * Declares the nodes that join the columns of several inputs or cut a run of columns out of one.
 */
#pragma once

#include <vector>

#include "brackenwold/operation_nodes.h"
#include "graph/graph_node.h"

namespace Brackenwold {

class ConcatNode final : public Implements<ConcatNode, GraphNode> {
public:
    static bool ValidateParameters(const ConcatNodeCInfo& info);
    explicit ConcatNode(const ConcatNodeCInfo& info);
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;
};

class ExtractNode final : public Implements<ExtractNode, GraphNode> {
public:
    static bool ValidateParameters(const ExtractNodeCInfo& info);
    explicit ExtractNode(const ExtractNodeCInfo& info);
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;

    // The zero-based first column taken from the input. The number of columns is kept as the
    // output dimension, and deep copies need both.
    int32_t columnStartIndex_;
};

}  // namespace Brackenwold

/*
 * Declares the nodes for rotating, measuring and normalising vectors held in columns. Each pairs a
 * static check of its info struct with a constructor that trusts the result, and adds its
 * operation through the private `OnAddOperations`. Only the normalise node has state of its own;
 * the others are described fully by their inputs.
 */
#pragma once

#include <vector>

#include "brackenwold/operation_nodes.h"
#include "graph/graph_node.h"

namespace Brackenwold {

// Input 0 is the vector, of dimension 2, and input 1 the rotation, of dimension 1.
class Rotate2DNode final : public Implements<Rotate2DNode, GraphNode> {
public:
    static bool ValidateParameters(const Rotate2DNodeCInfo& info);
    explicit Rotate2DNode(const Rotate2DNodeCInfo& info);
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;
};

class LengthNode final : public Implements<LengthNode, GraphNode> {
public:
    static bool ValidateParameters(const LengthNodeCInfo& info);
    explicit LengthNode(const LengthNodeCInfo& info);
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;
};

class NormalizeNode final : public Implements<NormalizeNode, GraphNode> {
public:
    static bool ValidateParameters(const NormalizeNodeCInfo& info);
    explicit NormalizeNode(const NormalizeNodeCInfo& info);
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;

    // The node's own copy, in the order given. Empty when the info struct listed no spans.
    std::vector<NormalizeNodeColumnSpan> spans_;
    bool allowSmallLengths_;
};

}  // namespace Brackenwold

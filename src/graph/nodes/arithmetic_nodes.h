/*
 * Turns one constant and six two-input element-wise operations into graph nodes. The shared
 * template connects both inputs, sets the output width and adds a single context operation, which
 * a pointer to member picks at compile time. The classes built on it supply their own type, their
 * creation info, that pointer and a validation. The order in which the inputs were given is kept
 * up to the operation and through deep copies.
 */
#pragma once

#include <algorithm>

#include "brackenwold/operation_nodes.h"
#include "graph/graph_node.h"

namespace Brackenwold {

class ScalarValueNode final : public Implements<ScalarValueNode, GraphNode> {
public:
    explicit ScalarValueNode(const ScalarValueNodeCInfo& info);
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    // A source node: whatever inputs are passed are ignored, and the operation is a context input
    // made from the stored constant.
    int OnAddOperations(const std::vector<int>& /*inputs*/) override { return Context().MakeInput(value_); }

    float value_;
};

/// A node that is one element-wise operation of the context on two inputs, and as wide as the wider one.
template <class Self, class Info, int (IEngineContext::*Operation)(int, int)>
class BinaryNode : public Implements<Self, GraphNode> {
public:
    explicit BinaryNode(const Info& info) : Implements<Self, GraphNode>(info) {
        // The two kinds of creation info name their input fields differently. The branch not taken
        // is discarded, so `Info` needs only the fields of its own branch.
        if constexpr (std::is_same_v<Info, ExtremumNodeCInfo>) {
            Connect(info.A, info.B);
        } else {
            Connect(info.InputA, info.InputB);
        }
    }

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, GraphNode::NodeList inputs) override {
        // A copy needs exactly two inputs, in the same order as the original's; any other number
        // gives null.
        return inputs.size() == 2
                   ? ObjectFactory::CreateObject<Self>(Info{this->HeadOfCopy(name), inputs[0], inputs[1]})
                   : nullptr;
    }

private:
    void Connect(IGraphNode* a, IGraphNode* b) {
        // Reads both nodes without a null test, so they must be set by now. Inputs 3 and 1 wide
        // give an output 3 wide.
        this->AddInput(a);
        this->AddInput(b);
        this->SetOutputDimension(std::max(a->GetOutputDimension(), b->GetOutputDimension()));
    }

    int OnAddOperations(const std::vector<int>& inputs) override {
        return (this->Context().*Operation)(inputs[0], inputs[1]);
    }
};

class AddNode final : public BinaryNode<AddNode, AddNodeCInfo, &IEngineContext::Add> {
public:
    static bool ValidateParameters(const AddNodeCInfo& info);
    using BinaryNode::BinaryNode;
};

// The operands are not interchangeable here: the first input added is the first operand.
class SubtractNode final : public BinaryNode<SubtractNode, SubtractNodeCInfo, &IEngineContext::Subtract> {
public:
    static bool ValidateParameters(const SubtractNodeCInfo& info);
    using BinaryNode::BinaryNode;
};

class MultiplyNode final : public BinaryNode<MultiplyNode, MultiplyNodeCInfo, &IEngineContext::Multiply> {
public:
    static bool ValidateParameters(const MultiplyNodeCInfo& info);
    using BinaryNode::BinaryNode;
};

class DivideNode final : public BinaryNode<DivideNode, DivideNodeCInfo, &IEngineContext::Divide> {
public:
    static bool ValidateParameters(const DivideNodeCInfo& info);
    using BinaryNode::BinaryNode;
};

class MinimumNode final : public BinaryNode<MinimumNode, MinimumNodeCInfo, &IEngineContext::Minimum> {
public:
    static bool ValidateParameters(const MinimumNodeCInfo& info);
    using BinaryNode::BinaryNode;
};

class MaximumNode final : public BinaryNode<MaximumNode, MaximumNodeCInfo, &IEngineContext::Maximum> {
public:
    static bool ValidateParameters(const MaximumNodeCInfo& info);
    using BinaryNode::BinaryNode;
};

}  // namespace Brackenwold

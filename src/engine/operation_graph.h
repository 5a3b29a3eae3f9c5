#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/matrix.h"
#include "core/report.h"
#include "engine/operation_source.h"
#include "engine/operation_type.h"

namespace Brackenwold::Engine {

/// One operation. A back end derives `Node` from it and adds the means to compute it.
template <class Node>
class OperationGraphNode {
public:
    /// A consumer that sends this operation a gradient, and the input slot at which it reads it.
    struct Connection {
        Node* consumer;
        int slot;
    };

    virtual ~OperationGraphNode() = default;

    // What the context hands out. A `Node` that keeps them elsewhere hides these.
    const FloatMatrix& GetOutput() { return output; }
    const FloatMatrix& GetGradient() { return gradient; }

    std::string name;
    int id = kNoOperation;
    OperationType type = OperationType::Invalid;
    /// As the last shape pass left it.
    MatrixShape shape;
    /// Sets `shape` from the shapes of the inputs.
    std::function<void()> shapeFunction;
    /// By slot. An operation may fill several.
    std::vector<Node*> inputs;
    std::vector<Connection> outputs;
    /// The slot whose gradient connection was broken, if any. Its input lacks the entry in `outputs`.
    int brokenSlot = -1;
    /// The caller's matrix, for an input made from one.
    FloatMatrix* inputMatrix = nullptr;
    FloatMatrix output;
    FloatMatrix gradient;
};

/// The operations of one context. A node keeps its address until `Clear`, and its id is higher than its inputs' ids.
template <class Node>
class OperationGraph {
public:
    /// Null, with nothing recorded, when an input id names no operation.
    Node* CreateNode(const char* name, OperationType type, const std::vector<int>& inputIds) {
        for (const int inputId : inputIds) {
            if (!GetNode(inputId)) {
                ReportError(this) << "Could not find input index " << inputId << " for node '" << name << "'";
                return nullptr;
            }
        }
        Node* node = nodes_.emplace_back(std::make_unique<Node>()).get();
        node->name = name;
        node->id = firstId_ + static_cast<int>(nodes_.size()) - 1;
        node->type = type;
        for (const int inputId : inputIds) {
            MakeConnection(*GetNode(inputId), *node);
        }
        return node;
    }

    /// The consumer still reads its input at `slot`, but sends it no gradient from there.
    static void BreakGradientConnection(Node& consumer, int slot) {
        consumer.brokenSlot = slot;
        std::erase_if(consumer.inputs[slot]->outputs,
                      [&](const auto& output) { return output.consumer == &consumer && output.slot == slot; });
    }

    /// Null when no operation has the id.
    Node* GetNode(int id) const {
        return id >= firstId_ && static_cast<size_t>(id - firstId_) < nodes_.size() ? nodes_[id - firstId_].get()
                                                                                    : nullptr;
    }

    int FindOperation(IOperationSource* source) const { return Find(sourceOperations_, source->GetObjectId()); }
    void SetOperation(IOperationSource* source, int id) { sourceOperations_[source->GetObjectId()] = id; }

    int FindMatrixInput(const FloatMatrix* matrix) const { return Find(matrixInputs_, matrix); }
    void SetMatrixInput(const FloatMatrix* matrix, int id) { matrixInputs_[matrix] = id; }

    /// Ids go on from where they stood, so an old one never names a new operation.
    void Clear() {
        firstId_ += static_cast<int>(nodes_.size());
        nodes_.clear();
        sourceOperations_.clear();
        matrixInputs_.clear();
    }

private:
    static void MakeConnection(Node& input, Node& consumer) {
        input.outputs.push_back({&consumer, static_cast<int>(consumer.inputs.size())});
        consumer.inputs.push_back(&input);
    }

    template <class Key>
    static int Find(const std::unordered_map<Key, int>& ids, Key key) {
        const auto found = ids.find(key);
        return found == ids.end() ? kNoOperation : found->second;
    }

    std::unordered_map<ObjectId, int> sourceOperations_;
    std::unordered_map<const FloatMatrix*, int> matrixInputs_;
    std::vector<std::unique_ptr<Node>> nodes_;
    int firstId_ = 0;
};

}  // namespace Brackenwold::Engine

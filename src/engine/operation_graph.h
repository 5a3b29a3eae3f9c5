#pragma once

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/matrix.h"
#include "core/matrix_storage.h"
#include "core/object_factory.h"
#include "core/report.h"
#include "engine/operation_source.h"
#include "engine/operation_type.h"
#include "engine/short_list.h"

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

    // A large graph lies beyond the caches, and its walks wait for each operation that they read: from the allocator
    // of matrix storage, operations made one after another lie side by side, as the walks visit them.
    static void* operator new(size_t bytes) {
        static_assert(alignof(Node) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        return Eigen::AllocateOperation(bytes);
    }
    static void operator delete(void* block) noexcept { Eigen::FreeOperation(block); }

    // What the context hands out. A `Node` that keeps them elsewhere hides these.
    const FloatMatrix& GetOutput() { return output; }
    const FloatMatrix& GetGradient() { return gradient; }

    // What the walks over the graph read comes first, so that they touch a node's first lines only: a large graph
    // lies beyond the caches, and each line that a walk reads of each node is a wait for memory.

    // Scratch of the walks, so that they need no map from ids. Each walk owns them while it runs.
    /// The walk that last reached the operation.
    uint64_t walk = 0;
    /// Where that walk keeps what it knows of the operation.
    size_t walkIndex = 0;
    /// By slot. An operation may fill several.
    ShortList<Node*, 2> inputs;
    /// The caller's matrix, for an input made from one.
    FloatMatrix* inputMatrix = nullptr;
    int id = kNoOperation;
    OperationType type = OperationType::Invalid;
    /// The graph nodes that it was made for. Empty when it was made outside any, and then it stays until `Clear`.
    ShortList<ObjectId, 2> users;
    /// Whether the last collection found the operation still needed.
    bool needed = false;
    /// Whether it gives the result of a graph node, which the host may read at any time.
    bool isResult = false;
    /// The slot whose gradient connection was broken, if any. Its input lacks the entry in `outputs`.
    int brokenSlot = -1;
    ShortList<Connection, 1> outputs;

    std::string name;
    /// As the last shape pass left it.
    MatrixShape shape;
    /// Sets `shape` from the shapes of the inputs.
    std::function<void()> shapeFunction;
    FloatMatrix output;
    FloatMatrix gradient;
};

/// The operations of one context. A node keeps its address for as long as it exists, and its id is higher than its
/// inputs' ids. Ids are never reused, not even after `Clear`.
template <class Node>
class OperationGraph {
public:
    /// Makes an operation on behalf of `user`, which may be null. Null, with nothing recorded, when an input id names
    /// no operation.
    Node* CreateNode(IOperationSource* user, OperationType type, const std::vector<int>& inputIds) {
        const char* name = user ? user->GetName() : "<No Name>";
        for (const int inputId : inputIds) {
            if (!GetNode(inputId)) {
                ReportError(this) << "Could not find input index " << inputId << " for node '" << name << "'";
                return nullptr;
            }
        }
        if (nextId_ == std::numeric_limits<int>::max()) {
            ReportError(this) << "The context has run out of operation ids";
            return nullptr;
        }
        const int id = nextId_++;
        Node* node = nodes_.emplace(id, std::make_unique<Node>()).first->second.get();
        node->name = name;
        node->id = id;
        node->type = type;
        if (user) {
            node->users.push_back(user->GetObjectId());
        }
        for (const int inputId : inputIds) {
            MakeConnection(*GetNode(inputId), *node);
        }
        return node;
    }

    /// The consumer still reads its input at `slot`, but sends it no gradient from there.
    static void BreakGradientConnection(Node& consumer, int slot) {
        consumer.brokenSlot = slot;
        consumer.inputs[slot]->outputs.EraseIf(
            [&](const auto& output) { return output.consumer == &consumer && output.slot == slot; });
    }

    /// Null when no operation has the id.
    Node* GetNode(int id) const {
        const auto found = nodes_.find(id);
        return found != nodes_.end() ? found->second.get() : nullptr;
    }

    /// A source that the library did not make, such as a host's own node, counts as alive until `Clear`: nothing tells
    /// when it is gone. Call it before the source makes operations.
    void NoteSource(IOperationSource* source) {
        const ObjectId id = source->GetObjectId();
        if (!hostSources_.contains(id) && !IsObjectAlive(id)) {
            hostSources_.insert(id);
        }
    }

    int FindOperation(IOperationSource* source) const { return Find(sourceOperations_, source->GetObjectId()); }
    void SetOperation(IOperationSource* source, int id) {
        sourceOperations_[source->GetObjectId()] = id;
        if (Node* node = GetNode(id)) {
            node->isResult = true;
        }
    }

    /// The input that reads `matrix`, which `user` then shares. There is none once its users are gone: the matrix went
    /// with them, and this is another one at its address.
    int ShareMatrixInput(const FloatMatrix* matrix, IOperationSource* user) {
        Node* node = GetNode(Find(matrixInputs_, matrix));
        if (!node || IsAbandoned(*node)) {
            return kNoOperation;
        }
        if (user && !node->users.empty() && node->users.back() != user->GetObjectId()) {
            node->users.push_back(user->GetObjectId());
        }
        return node->id;
    }
    void SetMatrixInput(const FloatMatrix* matrix, int id) { matrixInputs_[matrix] = id; }

    /// Frees the operations whose users are gone and that no other operation reads, after calling `beforeFreeing` with
    /// a test for their ids. It looks only when the graph has doubled, so the cost per operation is constant, and only
    /// when some object has gone since it last looked: until then every user that it kept, and every one added since,
    /// is still alive.
    template <class BeforeFreeing>
    void CollectAbandoned(BeforeFreeing beforeFreeing) {
        if (EntryCount() <= 2 * entriesAfterCollection_) {
            return;
        }
        if (const uint64_t destroyed = DestroyedObjectCount(); destroyed != destroyedAtCollection_) {
            destroyedAtCollection_ = destroyed;
            Collect(beforeFreeing);
        }
        entriesAfterCollection_ = EntryCount();
    }

    void Clear() {
        nodes_.clear();
        sourceOperations_.clear();
        matrixInputs_.clear();
        hostSources_.clear();
        entriesAfterCollection_ = 0;
    }

private:
    static void MakeConnection(Node& input, Node& consumer) {
        input.outputs.push_back({&consumer, static_cast<int>(consumer.inputs.size())});
        consumer.inputs.push_back(&input);
    }

    /// Frees what no live user reaches, and forgets the sources that are gone.
    template <class BeforeFreeing>
    void Collect(BeforeFreeing& beforeFreeing) {
        if (MarkNeeded() < nodes_.size()) {
            const auto isDoomed = [&](int id) {
                const Node* node = GetNode(id);
                return !node || !node->needed;
            };
            beforeFreeing(isDoomed);
            for (const auto& entry : nodes_) {
                if (entry.second->needed) {
                    entry.second->outputs.EraseIf([](const auto& output) { return !output.consumer->needed; });
                }
            }
            std::erase_if(matrixInputs_, [&](const auto& entry) { return isDoomed(entry.second); });
            std::erase_if(nodes_, [](const auto& entry) { return !entry.second->needed; });
        }
        std::erase_if(sourceOperations_, [&](const auto& entry) { return !IsAlive(entry.first); });
    }

    bool IsAlive(ObjectId id) const { return hostSources_.contains(id) || IsObjectAlive(id); }
    bool IsAbandoned(const Node& node) const {
        return !node.users.empty() &&
               std::none_of(node.users.begin(), node.users.end(), [&](ObjectId user) { return IsAlive(user); });
    }

    /// Marks the operations that a live user has, and everything they read, and gives their number. The users that
    /// are gone leave the operations that have a live one.
    size_t MarkNeeded() {
        std::vector<Node*> open;
        for (const auto& entry : nodes_) {
            Node& node = *entry.second;
            node.needed = false;
            const auto isGone = [&](ObjectId user) { return !IsAlive(user); };
            const auto gone = std::count_if(node.users.begin(), node.users.end(), isGone);
            if (gone == std::ssize(node.users) && gone > 0) {
                continue;  // Abandoned.
            }
            if (gone > 0) {
                node.users.EraseIf(isGone);
            }
            open.push_back(&node);
        }
        if (open.size() == nodes_.size()) {
            for (Node* node : open) {
                node->needed = true;
            }
            return open.size();
        }
        size_t count = 0;
        while (!open.empty()) {
            Node* node = open.back();
            open.pop_back();
            if (!std::exchange(node->needed, true)) {
                ++count;
                open.insert(open.end(), node->inputs.begin(), node->inputs.end());
            }
        }
        return count;
    }

    size_t EntryCount() const { return nodes_.size() + sourceOperations_.size(); }

    template <class Key>
    static int Find(const std::unordered_map<Key, int>& ids, Key key) {
        const auto found = ids.find(key);
        return found == ids.end() ? kNoOperation : found->second;
    }

    std::unordered_map<ObjectId, int> sourceOperations_;
    std::unordered_map<const FloatMatrix*, int> matrixInputs_;
    std::unordered_map<int, std::unique_ptr<Node>> nodes_;
    std::unordered_set<ObjectId> hostSources_;
    int nextId_ = 0;
    size_t entriesAfterCollection_ = 0;
    /// `DestroyedObjectCount` when the last collection began; none has that count before the first.
    uint64_t destroyedAtCollection_ = std::numeric_limits<uint64_t>::max();
};

}  // namespace Brackenwold::Engine

#pragma once

// Graphs and nodes as the library's own nodes, trainers and models use them, for a host that writes nodes of its own.
//
// A node of the host's implements `IGraphNodeInternal`, and `IObject` with it: its id comes from `NewObjectId`, and
// `IGraphNodeInternal::FindInterface` answers `QueryInterface`. It holds references to its inputs and to its context,
// and records its operations in `BuildOperations`:
//
//     int BuildOperations() override {
//         int id = context_->PushNameScope(this);
//         if (id == kNoOperation) {
//             const int input = input_->BuildOperations();
//             id = input == kNoOperation ? kNoOperation : context_->Function(ActivationType::Tanh, input);
//         }
//         context_->PopNameScope(this, id);
//         return id;
//     }
//
// Such a node may feed the library's nodes, losses and layers and be added to a graph, on the context of its inputs.
// The library holds no reference to it beyond those, never deletes it but through `Release`, and treats it as a leaf:
// it asks the node to build and prepare itself, and the node does so for its inputs. A graph copies it through
// `DeepCopy` and `Instance`, and leaves out of a copy a node that gives null and all that consumes it. A component
// input binds only to a node of the library's.

#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "brackenwold/engine_context.h"
#include "brackenwold/engine_matrix.h"
#include "brackenwold/export.h"
#include "brackenwold/graph.h"
#include "brackenwold/graph_node.h"
#include "brackenwold/object.h"
#include "brackenwold/trainable_parameter.h"

namespace Brackenwold {

enum class WalkOrder { DepthFirst, BreadthFirst };

/// A node as graphs, trainers and other nodes use it. Used from the thread that uses its context.
class BRACKENWOLD_API IGraphNodeInternal : public Interface<IGraphNodeInternal, IGraphNode, IOperationSource> {
public:
    /// The inputs of a copy: one for each of the node's own, in the same order.
    using NodeList = std::span<IGraphNodeInternal* const>;

    const char* GetName() const override = 0;

    /// A node of the same kind and settings with weights of its own, or null.
    virtual ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) = 0;
    /// Likewise, but sharing this node's weights.
    virtual ObjectPtr<IGraphNodeInternal> Instance(const char* name, NodeList inputs) = 0;

    /// None of them is null.
    virtual const std::vector<ObjectPtr<IGraphNodeInternal>>& GetInputs() const = 0;

    /// Visits each node upstream of this one once, going on to a node's inputs only if `visitor` returns true for it.
    /// Depth-first takes this node's inputs from the first, but those of the others from the last.
    virtual void CollectInputs(WalkOrder order, const std::function<bool(IGraphNodeInternal*)>& visitor) const = 0;

    /// Whether the node is, or feeds, a layer that all instances of its graph share.
    virtual bool IsStaticInstance() const = 0;
};

/// A buffer input as trainers and models fill it.
class BRACKENWOLD_API IBufferInputInternal : public Interface<IBufferInputInternal, IBufferInput> {
public:
    /// Leaves one row of zeros.
    virtual void ResetBuffer() = 0;
    /// The matrix that every run reads, at one address for the node's life. Callers may resize it, fill it in place
    /// or `std::swap` it with one of their own.
    virtual FloatMatrix* GetBuffer() = 0;
    /// Copies `values`, whatever its shape.
    virtual void SetBuffer(const FloatMatrix& values) = 0;
    /// The matrix that `GetBuffer` gives, for callers that only read it: unlike `GetBuffer`, it leaves the last result
    /// as it is.
    virtual const FloatMatrix& GetValues() const = 0;
};

/// A component input as graphs bind it.
class BRACKENWOLD_API IComponentInputInternal : public Interface<IComponentInputInternal, IComponentInput> {
public:
    /// Binds the input for good. A second binding, another dimension and a cycle are logged and refused.
    virtual void BindInput(IGraphNode* input) = 0;
};

/// A graph as trainers and models use it. A node's key is the `HashString` of its name. Containers that are passed in
/// are added to, not emptied, and none of these look inside components unless they say so.
class BRACKENWOLD_API IGraphInternal : public Interface<IGraphInternal, IGraph> {
public:
    /// Replaces the graph's nodes by those of a JSON definition. A failure leaves the ones that came before it.
    virtual bool LoadFromString(const char* definition) = 0;

    /// `DeepCopy`, except that a layer also stays an instance when its source is in another graph: of the copy of that
    /// source, if there is one. The copy and this graph can therefore always read each other's records.
    virtual ObjectPtr<IGraph> DeepCopyKeepingInstances() = 0;

    /// The nodes that answer to `classId`, without references: by key, or in the order in which they were added.
    virtual void FindNodesOfType(ClassId classId, std::unordered_map<uint32_t, IGraphNode*>& nodes) const = 0;
    virtual void GetNodesOfType(ClassId classId, std::vector<IGraphNode*>& nodes) const = 0;
    virtual const std::vector<ObjectPtr<IGraphNodeInternal>>& GetOutputNodes() const = 0;
    /// In the order in which they were added.
    virtual void GetTrainableParameters(std::vector<ObjectPtr<ITrainableParameter>>& parameters) const = 0;
    /// Whether any trainable parameter is recurrent.
    virtual bool RequiresStepping() const = 0;

    /// These step the recurrent layers, those of components included, within a run that happens anyway: add their
    /// operations to the ids of the request, execute it, and hand its results back.
    virtual void AddStateOperations(std::vector<int>& operationIds) = 0;
    virtual void UpdateStateInputs(const IEngineContext::MatrixList& results) = 0;

    /// Null, silently, when there is none.
    virtual ObjectPtr<IGraphNode> FindNodeByKey(uint32_t key) const = 0;
};

}  // namespace Brackenwold

#pragma once

#include <cstdint>

#include "brackenwold/context.h"
#include "brackenwold/graph_node.h"
#include "brackenwold/object.h"
#include "brackenwold/resource.h"

namespace Brackenwold {

struct ComponentInputBinding {
    const char* InputName = nullptr;  ///< A component input of the graph.
    IGraphNode* Node = nullptr;       ///< The node that feeds it, of the same dimension.
};

/// Named nodes on one context. The graph keeps its nodes alive, and knows them by the `HashString` of their names.
///
/// Under the name N, `Load` rebuilds it from the JSON asset N + "Definition" and takes its weights from the byte stream
/// N + "Data" if there is one. `Save` writes only the latter. The weights inside components belong to their own graphs:
/// they are no part of the record, `CopyWeightsFrom`, `SetRandomWeights` or `GetWeightStandardDeviation`.
class BRACKENWOLD_API IGraph : public Interface<IGraph, IResource> {
public:
    /// The name in the definition, or empty. Owned by the graph.
    virtual const char* GetName() const = 0;
    virtual ObjectPtr<IContext> GetContext() const = 0;

    /// A graph of the same nodes with weights of its own, or null when a node that others need cannot be copied.
    /// Layers that share weights within this graph share them within the copy.
    virtual ObjectPtr<IGraph> DeepCopy() = 0;
    /// Likewise, but sharing this graph's weights. Static-instance layers, and all that feeds them, are the same
    /// objects in both graphs. Having no weights of its own, an instance refuses `Save` with `InvalidObject`.
    virtual ObjectPtr<IGraph> Instance() = 0;

    /// Binds component inputs for good; a binding that is refused is logged and skipped. Each input that is then still
    /// unbound gets a new buffer input, named after it with "Buffer" appended.
    virtual void BindComponentInputs(const ComponentInputBinding* bindings, int32_t count) = 0;

    /// Moves each weight by the fraction `factor` towards that of a graph of the same structure; 1 or more copies.
    virtual void CopyWeightsFrom(IGraph* source, float factor) = 0;
    /// Draws all weights and biases anew, as when their nodes were made.
    virtual void SetRandomWeights() = 0;

    /// A null node, or one whose name is taken, is logged and not added.
    virtual void AddNode(IGraphNode* node) = 0;
    /// The nodes, other than inputs, that no later node takes as an input, in the order in which they were added. An
    /// index out of range is logged and gives null.
    virtual ObjectPtr<IGraphNode> GetOutputNode(int32_t index) const = 0;
    /// Over all weights and biases; NaN when there are none.
    virtual float GetWeightStandardDeviation() const = 0;

    /// The number of steps after which recurrent layers are reset, at first 1. A length below 1 is logged and ignored.
    virtual int32_t GetSequenceLength() const = 0;
    virtual void SetSequenceLength(int32_t length) = 0;
    /// Clears the state of the recurrent layers, those of components included, and starts a new sequence.
    virtual void ResetNeuronLayers() = 0;
    /// Advances the recurrent layers, those of components included, by one step on the current inputs.
    virtual void StepNeuronLayers(bool resetAtSequenceEnd) = 0;

    /// Null when there is no such node. "Component:Node" names a node inside a component.
    virtual ObjectPtr<IGraphNode> GetNodeInternal(const char* name) const = 0;

    /// The node of that name as a `T`, or null.
    template <class T = IGraphNode>
    ObjectPtr<T> GetNode(const char* name) const {
        return GetNodeInternal(name);
    }
};

struct GraphCInfo : ResourceCInfo {
    IContext* Context = nullptr;  ///< Required.
};

/// A graph without nodes, for `AddNode`; nothing is loaded. Null when the creation info is refused.
BRACKENWOLD_API ObjectPtr<IGraph> CreateEmptyGraph(const GraphCInfo& info);
/// Also null when the JSON text does not describe a graph. See docs/graph-definitions.md.
BRACKENWOLD_API ObjectPtr<IGraph> CreateGraphFromDefinition(const GraphCInfo& info, const char* definition);
/// An empty graph after `Load(suffix)`. It is returned whatever the load gave: ask `GetLastLoadResult`.
BRACKENWOLD_API ObjectPtr<IGraph> CreateGraphFromResource(const GraphCInfo& info, const char* suffix = nullptr);

/// A whole graph as one node of another. Its output is that of one of the inner graph's nodes; without such a node its
/// dimension is 0 and its results are null.
class BRACKENWOLD_API IGraphComponent : public Interface<IGraphComponent, IGraphNode> {
public:
    /// The inner graph.
    virtual ObjectPtr<IGraph> GetGraph() const = 0;
};

struct GraphComponentCInfo : GraphNodeCInfo {
    IGraph* InnerGraph = nullptr;      ///< Required. Shared, not copied.
    const char* OutputNode = nullptr;  ///< A node of the inner graph. Null or empty for none.
    /// For the inner graph's `BindComponentInputs`.
    const ComponentInputBinding* InputBindings = nullptr;
    int32_t InputBindingCount = 0;
};

/// Null when the creation info is refused.
BRACKENWOLD_API ObjectPtr<IGraphComponent> CreateGraphComponent(const GraphComponentCInfo& info);

}  // namespace Brackenwold

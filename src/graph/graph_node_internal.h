#pragma once

#include <functional>
#include <span>
#include <vector>

#include "brackenwold/graph_node.h"
#include "engine/operation_source.h"

namespace Brackenwold {

enum class WalkOrder { DepthFirst, BreadthFirst };

/// A node as graphs, trainers and other nodes use it. Every implementation derives from `GraphNode`.
class IGraphNodeInternal : public Interface<IGraphNodeInternal, IGraphNode, IOperationSource> {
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

}  // namespace Brackenwold

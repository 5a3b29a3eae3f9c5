#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "brackenwold/graph.h"
#include "engine/engine_context.h"
#include "graph/graph_node_internal.h"

namespace Brackenwold {

class ITrainableParameter;

/// A graph as trainers and models use it. A node's key is the `HashString` of its name. Containers that are passed in
/// are added to, not emptied, and none of these look inside components unless they say so.
class IGraphInternal : public Interface<IGraphInternal, IGraph> {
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

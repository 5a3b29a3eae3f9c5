#pragma once

#include <functional>
#include <string>
#include <vector>

#include "brackenwold/graph.h"

namespace Brackenwold {

/// A node with the name under which `IGraph::GetNode` finds it: "Component:Node" for one inside a component.
template <class T>
struct NamedNode {
    std::string Name;
    ObjectPtr<T> Node;
};

/// Searches through graphs.
class GraphUtil {
public:
    /// The first node that answers to `classId`, without a reference, or null: `node` itself, then each input's tree in
    /// order. With a `graph` and without `anyGraph`, only inputs that belong to that graph are followed.
    static IGraphNode* FindInputOfType(IGraph* graph, ClassId classId, IGraphNode* node, bool anyGraph);

    /// The same through every input, as a `T`.
    template <class T>
    static T* FindInputOfType(IGraphNode* node) {
        return Cast<T>(FindInputOfType(nullptr, T::GetClassId(), node, true));
    }

    /// Calls back with each node that answers to `classId` and its name behind `prefix`: the graph's own in the order
    /// in which they were added, then, with `includeComponents`, those of each component. A null graph has none.
    static void ForEachNodeOfType(IGraph* graph, const std::string& prefix, ClassId classId, bool includeComponents,
                                  const std::function<void(const std::string& name, IGraphNode* node)>& callback);

    /// The nodes that are a `T`, in the order of `ForEachNodeOfType`.
    template <class T>
    static std::vector<NamedNode<T>> GetNodesOfType(IGraph* graph, bool includeComponents) {
        std::vector<NamedNode<T>> nodes;
        const auto add = [&](const std::string& name, IGraphNode* node) { nodes.push_back({name, node}); };
        ForEachNodeOfType(graph, "", T::GetClassId(), includeComponents, add);
        return nodes;
    }
};

}  // namespace Brackenwold

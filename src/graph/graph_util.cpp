/*
 * Searches graphs for nodes by class: one search goes upstream from a node and stops at the first
 * match, the other reports every match in a graph. The upstream search keeps its own stack, so
 * long chains of nodes cost no recursion. The listing calls itself for each component and
 * lengthens the name prefix at each level.
 */
#include "graph/graph_util.h"

#include <unordered_set>

#include "graph/graph.h"
#include "graph/nodes/graph_component.h"

namespace Brackenwold {

IGraphNode* GraphUtil::FindInputOfType(IGraph* graph, ClassId classId, IGraphNode* node, bool anyGraph) {
    const auto* scope = anyGraph ? nullptr : Cast<Graph>(graph);
    std::vector<IGraphNode*> stack{node};
    std::unordered_set<IGraphNode*> seen{nullptr};  // A null `node` is skipped like one that was seen.
    while (!stack.empty()) {
        IGraphNode* next = stack.back();
        stack.pop_back();
        // Tested on leaving the stack, not on entering it, so a node that is reachable twice is
        // visited at its earliest place in the order.
        if (!seen.insert(next).second) {
            continue;
        }
        if (next->QueryInterface(classId)) {
            return next;
        }
        if (const auto* internal = Cast<IGraphNodeInternal>(next)) {
            // Pushed from last to first, so that the first input is popped and searched before the
            // second.
            for (auto it = internal->GetInputs().rbegin(); it != internal->GetInputs().rend(); ++it) {
                IGraphNode* input = it->Get();
                if (!scope || scope->Holds(*input)) {
                    stack.push_back(input);
                }
            }
        }
    }
    return nullptr;
}

void GraphUtil::ForEachNodeOfType(IGraph* graph, const std::string& prefix, ClassId classId, bool includeComponents,
                                  const std::function<void(const std::string& name, IGraphNode* node)>& callback) {
    const auto* searched = Cast<Graph>(graph);
    if (!searched) {
        return;
    }
    std::vector<IGraphNode*> nodes;
    searched->GetNodesOfType(classId, nodes);
    for (IGraphNode* node : nodes) {
        callback(prefix + node->GetName(), node);
    }
    if (includeComponents) {
        for (const GraphComponent* component : searched->GetComponents()) {
            // Node "Out" in component "Enc" becomes "Enc:Out".
            const std::string innerPrefix = prefix + component->GetName() + ":";
            ForEachNodeOfType(component->GetGraphInternal(), innerPrefix, classId, true, callback);
        }
    }
}

}  // namespace Brackenwold

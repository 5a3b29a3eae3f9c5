#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graph/graph.h"

namespace Brackenwold {

enum class CopyKind { Deep, DeepKeepingInstances, Instance };

/// Copies a graph together with its components, so that the links between them lead to the copied nodes. An input from
/// outside stays the source's node; a component input that was bound to one is left unbound.
class GraphCopier {
public:
    /// A node that gives no copy is left out, with a log line; the copy is null if anything consumes that node.
    static ObjectPtr<Graph> Duplicate(const Graph& source, CopyKind kind);

private:
    struct Binding {
        ComponentInput* CopiedInput;
        IGraphNodeInternal* SourceNode;
    };

    /// For each owner of weights outside a graph, the first of that graph's layers that shares them.
    using FirstSharers = std::unordered_map<const IGraphNodeInternal*, IGraphNodeInternal*>;

    explicit GraphCopier(CopyKind kind) : kind_(kind) {}

    ObjectPtr<Graph> CopyGraph(const Graph& source);
    ObjectPtr<IGraphNodeInternal> CopyNode(IGraphNodeInternal& node, const Graph& source, const Graph& copy,
                                           FirstSharers& firstSharers);
    bool RestoreBindings(size_t first, const Graph& source, const Graph& copy);
    IGraphNodeInternal* FindLayerToInstance(IGraphNodeInternal& node, const Graph& source, const Graph& copy,
                                            FirstSharers& firstSharers) const;
    IGraphNodeInternal* FindCounterpart(IGraphNodeInternal& node, const Graph& source, const Graph& copy) const;

    CopyKind kind_;
    std::unordered_map<const IGraphNodeInternal*, IGraphNodeInternal*> counterparts_;
    std::unordered_set<const IGraphNodeInternal*> leftOut_;
    std::vector<Binding> openBindings_;  // Their nodes may yet be copied with an enclosing graph.
    std::vector<Graph*> innerCopies_;
};

}  // namespace Brackenwold

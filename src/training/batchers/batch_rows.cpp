#include "training/batchers/batch_rows.h"

#include "graph/graph_node_internal.h"
#include "graph/graph_util.h"
#include "graph/nodes/selection_nodes.h"

namespace Brackenwold {

ActionEntry MakeActionEntry(IGraphNodeInternal& node) {
    auto* choice = Cast<IGraphNodeInternal>(GraphUtil::FindInputOfType<IChoiceNodeInternal>(&node));
    ActionEntry entry;
    entry.IsDiscrete = choice != nullptr;
    entry.Dimension = choice ? choice->GetInputs().front()->GetOutputDimension() : node.GetOutputDimension();
    return entry;
}

}  // namespace Brackenwold

#include "training/batchers/batch_rows.h"

#include "graph/graph_node_internal.h"
#include "graph/graph_util.h"
#include "graph/nodes/selection_nodes.h"
#include "graph/nodes/signal_nodes.h"

namespace Brackenwold {

ActionEntry MakeActionEntry(IGraphNodeInternal& node) {
    auto* choice = Cast<IGraphNodeInternal>(GraphUtil::FindInputOfType<IChoiceNodeInternal>(&node));
    // What is drawn from a normal distribution is continuous, even if a choice has shaped the distribution.
    auto* normal = Cast<IGraphNode>(GraphUtil::FindInputOfType<INormalNodeInternal>(&node));
    if (normal && Cast<IGraphNodeInternal>(GraphUtil::FindInputOfType<IChoiceNodeInternal>(normal)) == choice) {
        choice = nullptr;
    }
    ActionEntry entry;
    entry.IsDiscrete = choice != nullptr;
    entry.Dimension = choice ? choice->GetInputs().front()->GetOutputDimension() : node.GetOutputDimension();
    return entry;
}

}  // namespace Brackenwold

#pragma once

#include "brackenwold/loss.h"
#include "graph/graph_node.h"

namespace Brackenwold {

/// The base of every `ILoss`: a node of output dimension 1. A kind links its inputs, and supplies `OnAddOperations`
/// and `DeepCopy`, which also serves as `Instance`.
class LossNode : public Implements<LossNode, GraphNode, ILoss> {
public:
    int32_t GetOutputDimension() const final { return 1; }
    float GetLoss() override { return LossIn(Context().ExecuteGraph(this)); }

    /// The value of a loss operation's result; `kNoLoss` for the empty result of a failed pass.
    static float LossIn(const FloatMatrix& result) { return result.IsEmpty() ? kNoLoss : result(0, 0); }

protected:
    explicit LossNode(const GraphNodeCInfo& info) : Implements(info) {}
};

}  // namespace Brackenwold

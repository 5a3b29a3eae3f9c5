#pragma once

#include "brackenwold/graph_node.h"
#include "brackenwold/object.h"

namespace Brackenwold {

/// Stands in for a loss that has not been, or could not be, computed.
inline constexpr float kNoLoss = 100000.0f;

/// A node whose output is the single number that training drives down.
class BRACKENWOLD_API ILoss : public Interface<ILoss, IGraphNode> {
public:
    /// Executes the node on the current inputs; `kNoLoss` when that fails.
    virtual float GetLoss() = 0;
};

struct LossCInfo : GraphNodeCInfo {
    IGraphNode* NetworkOutput = nullptr;
    IGraphNode* TargetValues = nullptr;  ///< Of the same shape as `NetworkOutput` when the loss is executed.
};

/// The mean of (target - output)^2 over all rows and columns, or null, with a log line, for an invalid `info`.
BRACKENWOLD_API ObjectPtr<ILoss> CreateLoss(const LossCInfo& info);

}  // namespace Brackenwold

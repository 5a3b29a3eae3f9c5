#pragma once

#include "brackenwold/curiosity_internal.h"
#include "graph/losses/loss_node.h"

namespace Brackenwold {

/// Not checked. Each prediction has the shape of what it predicts.
struct CuriosityLossCInfo : GraphNodeCInfo {
    IGraphNode* Actions = nullptr;
    IGraphNode* PredictedActions = nullptr;
    IGraphNode* NextObservationFeatures = nullptr;
    IGraphNode* PredictedNextObservationFeatures = nullptr;
    float ForwardInverseLossLerp = 0.2f;  ///< The weight of the features' error. The actions' has the rest.
};

/// Blends half the mean squared errors of the inverse and the forward model.
class CuriosityLoss final : public Implements<CuriosityLoss, LossNode, ICuriosityLoss> {
public:
    explicit CuriosityLoss(const CuriosityLossCInfo& info);

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;

    float forwardWeight_;
};

}  // namespace Brackenwold

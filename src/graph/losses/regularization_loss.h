#pragma once

#include <vector>

#include "graph/graph_node.h"

namespace Brackenwold {

/// The coefficients of the sums of absolute values (L1) and of squares (L2).
struct RegularizationInfo {
    float WeightL1 = 0.0f;
    float BiasL1 = 0.0f;
    float WeightL2 = 0.000001f;
    float BiasL2 = 0.000001f;
};

class IRegularizationLossInternal : public Interface<IRegularizationLossInternal, IGraphNode> {
public:
    /// Takes effect at the next run. A penalty whose coefficient was not positive when the node's operations were built
    /// has no term, and stays without effect.
    virtual void SetRegularizationInfo(const RegularizationInfo& info) = 0;
};

struct RegularizationLossCInfo : GraphNodeCInfo {
    IGraphNode* Input = nullptr;  ///< The loss that the penalties are added to.
    /// Borrowed: their layers must outlive the node.
    std::vector<FloatMatrix*> WeightTensors;
    std::vector<FloatMatrix*> BiasTensors;
};

/// A loss plus penalties on the size of the weights.
class RegularizationLoss final : public Implements<RegularizationLoss, GraphNode, IRegularizationLossInternal> {
public:
    static bool ValidateParameters(const RegularizationLossCInfo& info);
    explicit RegularizationLoss(const RegularizationLossCInfo& info);

    int32_t GetOutputDimension() const override { return 1; }
    /// It belongs to one trainer and is never copied.
    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* /*name*/, NodeList /*inputs*/) override { return nullptr; }
    void SetRegularizationInfo(const RegularizationInfo& info) override;

private:
    int OnAddOperations(const std::vector<int>& inputs) override;

    std::vector<FloatMatrix*> weightTensors_;
    std::vector<FloatMatrix*> biasTensors_;
    // The coefficients, as matrices that the operations read in every run.
    FloatMatrix weightL1_{1, 1};
    FloatMatrix biasL1_{1, 1};
    FloatMatrix weightL2_{1, 1};
    FloatMatrix biasL2_{1, 1};
};

}  // namespace Brackenwold

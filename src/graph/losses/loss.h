#pragma once

#include "graph/losses/loss_node.h"

namespace Brackenwold {

/// A loss that compares an output with target values.
class ILossInternal : public Interface<ILossInternal, ILoss> {
public:
    /// The node that holds the target values, without a reference.
    virtual IGraphNodeInternal* GetLossInternal() const = 0;
};

/// The mean squared error.
class Loss final : public Implements<Loss, LossNode, ILossInternal> {
public:
    static bool ValidateParameters(const LossCInfo& info);
    explicit Loss(const LossCInfo& info);

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;
    IGraphNodeInternal* GetLossInternal() const override { return GetInputs()[1].Get(); }

private:
    int OnAddOperations(const std::vector<int>& inputs) override;
};

}  // namespace Brackenwold

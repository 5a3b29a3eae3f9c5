#pragma once

#include <cstdint>

#include "brackenwold/resource.h"

namespace Brackenwold {

/// Rewards agents for surprise: the error with which a small model of its own predicts the features of their next
/// observation. The trainer that it is given to feeds and trains it. It saves that model and its optimizer's state.
class BRACKENWOLD_API ICuriosityModule : public Interface<ICuriosityModule, IResource> {
public:
    /// Forgets all that the model has learned.
    virtual void SetRandomWeights() = 0;
    /// The model's loss when it was last trained; 100000 before that.
    virtual float GetLoss() = 0;
    /// The mean reward of the experiences that it saw last; 0 before the first.
    virtual float GetReward() = 0;
};

}  // namespace Brackenwold

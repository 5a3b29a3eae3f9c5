#pragma once

namespace Brackenwold {

/// The settings of gradient descent. The values are not validated.
struct GradientDescentTrainingInfo {
    /// AdaMax in place of Adam.
    bool UseAdaMax = false;
    /// Regularization factors.
    float WeightL1 = 0.0f;
    float BiasL1 = 0.0f;
    float WeightL2 = 0.000001f;
    float BiasL2 = 0.000001f;
    /// The limit of the norm of all gradients together. With 0 or less there is none.
    float MaxGradientNorm = 0.0f;
    float LearningRate = 0.001f;
    /// The decay of the first and the second moment.
    float Beta1 = 0.9f;
    float Beta2 = 0.999f;
    /// Added to Adam's denominator. AdaMax does not read it.
    float Epsilon = 0.00000001f;
};

static_assert(sizeof(GradientDescentTrainingInfo) == 40);

}  // namespace Brackenwold

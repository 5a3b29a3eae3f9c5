/*
 * Converts the flat gradient descent settings to the native record, for both the reinforcement
 * learning and the gradient descent interfaces.
 */
#pragma once

#include "brackenwold/c/trainers.h"
#include "brackenwold/training_info.h"

namespace Brackenwold {

// UseAdaMax is a number in the flat record; 0 means off and anything else on.
inline GradientDescentTrainingInfo FromFlat(const GradientDescentTrainingInfoFlat& flat) {
    return {.UseAdaMax = flat.UseAdaMax != 0,
            .WeightL1 = flat.WeightL1,
            .BiasL1 = flat.BiasL1,
            .WeightL2 = flat.WeightL2,
            .BiasL2 = flat.BiasL2,
            .MaxGradientNorm = flat.MaxGradientNorm,
            .LearningRate = flat.LearningRate,
            .Beta1 = flat.Beta1,
            .Beta2 = flat.Beta2,
            .Epsilon = flat.Epsilon};
}

}  // namespace Brackenwold

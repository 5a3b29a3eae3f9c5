#pragma once

#include <cstdint>

#include "brackenwold/training_info.h"
#include "core/matrix.h"

namespace Brackenwold::Engine {

// One step of an optimizer, counted from 1. `Update` takes four distinct matrices of one shape, and the range of their
// storage to update, or all of it.

class AdamStep {
public:
    static constexpr const char* kTag = "ApplyAdam";
    static constexpr const char* kSecondMoment = "V";

    AdamStep(int step, const GradientDescentTrainingInfo& info);
    void Update(FloatMatrix& weights, const FloatMatrix& gradient, FloatMatrix& m, FloatMatrix& v, int64_t begin = 0,
                int64_t end = -1) const;

private:
    GradientDescentTrainingInfo info_;
    float firstCorrection_;
    float secondCorrection_;
};

class AdaMaxStep {
public:
    static constexpr const char* kTag = "ApplyAdaMax";
    static constexpr const char* kSecondMoment = "U";

    AdaMaxStep(int step, const GradientDescentTrainingInfo& info);
    void Update(FloatMatrix& weights, const FloatMatrix& gradient, FloatMatrix& m, FloatMatrix& u, int64_t begin = 0,
                int64_t end = -1) const;

private:
    GradientDescentTrainingInfo info_;
    float stepSize_;
};

}  // namespace Brackenwold::Engine

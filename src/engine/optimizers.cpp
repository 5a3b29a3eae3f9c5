/*
 * Moves weights one Adam or AdaMax step down their gradient, in place and a vector at a time. The
 * constructors work out what depends on the step number, once for all ranges. `Update` then passes
 * its formula to `Descend`, which loads, applies and stores.
 */
#include "engine/optimizers.h"

#include <cmath>
#include <cstdint>

#include "engine/lanes.h"

namespace Brackenwold::Engine {
namespace {

/// Keeps the square of a gradient finite.
constexpr float kGradientLimit = 1e18f;
// Where every gradient so far was 0, the descent is 0 / 1e-8 = 0 and not NaN.
constexpr float kAdaMaxFloor = 1e-8f;

// 1 / (1 - beta^step), which undoes the pull of moments that start at zero: for a beta of 0.9, 10
// at step 1 and about 5.26 at step 2. Step 0 would divide by zero.
float BiasCorrection(float beta, int step) {
    return static_cast<float>(1.0 / (1.0 - std::pow(double{beta}, static_cast<double>(static_cast<uint32_t>(step)))));
}

/// One pass over the range of all four matrices, or all of them for an `end` of -1: `step(gradient, first, second)`
/// moves the moments and gives the weights' descent.
template <class Step>
void Descend(FloatMatrix& weights, const FloatMatrix& gradient, FloatMatrix& first, FloatMatrix& second, int64_t begin,
             int64_t end, Step step) {
    float* w = weights.Data();
    const float* g = gradient.Data();
    float* m = first.Data();
    float* v = second.Data();
    end = end < 0 ? int64_t{weights.PaddedRows()} * weights.Columns() : end;
    // Whole vectors are written, even across `end`, so ranges that run at once have to be cut at
    // multiples of `kLaneCount`.
    for (int64_t i = begin; i < end; i += kLaneCount) {
        Lanes firstMoment = Load(m + i);
        Lanes secondMoment = Load(v + i);
        Store(w + i, Load(w + i) - step(Load(g + i), firstMoment, secondMoment));
        Store(m + i, firstMoment);
        Store(v + i, secondMoment);
    }
}

}  // namespace

AdamStep::AdamStep(int step, const GradientDescentTrainingInfo& info)
    : info_(info),
      firstCorrection_(BiasCorrection(info.Beta1, step)),
      secondCorrection_(BiasCorrection(info.Beta2, step)) {}

void AdamStep::Update(FloatMatrix& weights, const FloatMatrix& gradient, FloatMatrix& m, FloatMatrix& v, int64_t begin,
                      int64_t end) const {
    Descend(weights, gradient, m, v, begin, end, [*this](Lanes g, Lanes& first, Lanes& second) {
        const Lanes clipped = Clamp(g, -kGradientLimit, kGradientLimit);
        const Lanes square = clipped * clipped;
        // The same as first * Beta1 + clipped * (1 - Beta1). With 0.9, a moment of 0 and a
        // gradient of 2 it gives 0.2, which the first step's correction of 10 brings back to 2.
        first = clipped + (first - clipped) * info_.Beta1;
        second = square + (second - square) * info_.Beta2;
        return info_.LearningRate * (first * firstCorrection_) /
               (info_.Epsilon + Sqrt(AtLeast(second * secondCorrection_, 0.0f)));
    });
}

// The first moment's correction is folded into the rate, so `Update` needs no separate factor.
AdaMaxStep::AdaMaxStep(int step, const GradientDescentTrainingInfo& info)
    : info_(info), stepSize_(info.LearningRate / (1.0f - static_cast<float>(std::pow(double{info.Beta1}, step)))) {}

void AdaMaxStep::Update(FloatMatrix& weights, const FloatMatrix& gradient, FloatMatrix& m, FloatMatrix& u,
                        int64_t begin, int64_t end) const {
    Descend(weights, gradient, m, u, begin, end, [*this](Lanes g, Lanes& first, Lanes& norm) {
        first = g + (first - g) * info_.Beta1;
        const Lanes decayed = norm * info_.Beta2;
        norm = Abs(g) > decayed ? Abs(g) : decayed;
        return stepSize_ * first / AtLeast(norm, kAdaMaxFloor);
    });
}

}  // namespace Brackenwold::Engine

/*
 * Adds up gradients over the batches of a pass and limits their joint norm. The list of pointers
 * marks what is valid: clearing it starts a new pass, while the matrices behind it stay allocated
 * for reuse.
 */
#include "training/trainers/gradient_sums.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace Brackenwold {
namespace {

constexpr double kNormEpsilon = 0.000001;

double SumOfSquares(const FloatMatrix& matrix) {
    // Summed in double, so that small squares are not lost beside a large total.
    double sum = 0.0;
    for (int32_t column = 0; column < matrix.Columns(); ++column) {
        const float* values = matrix.Column(column);
        const auto square = [](float value) { return double{value * value}; };
        sum += std::transform_reduce(values, values + matrix.Rows(), 0.0, std::plus(), square);
    }
    return sum;
}

void Scale(FloatMatrix& matrix, float factor) {
    for (int32_t column = 0; column < matrix.Columns(); ++column) {
        float* values = matrix.Column(column);
        std::transform(values, values + matrix.Rows(), values, [factor](float value) { return value * factor; });
    }
}

}  // namespace

bool GradientSums::Add(const IEngineContext::MatrixList& gradients) {
    if (!list_.empty()) {
        for (size_t i = 0; i < sums_.size(); ++i) {
            sums_[i] += *gradients[i];
        }
        return true;
    }
    // The first batch of a pass sets the shapes. The vector gets its full size before any address
    // is taken, since growing it later would invalidate the pointers in the list.
    sums_.resize(gradients.size());
    for (size_t i = 0; i < sums_.size(); ++i) {
        if (!sums_[i].Resize(gradients[i]->Shape())) {
            // Drops the pointers listed so far, so no partial set of sums can be applied.
            Clear();
            return false;
        }
        sums_[i] = *gradients[i];
        list_.push_back(&sums_[i]);
    }
    return true;
}

void GradientSums::Clip(float maxNorm) {
    if (!(maxNorm > 0.0f) || list_.empty()) {
        return;
    }
    double sumOfSquares = 0.0;
    for (const FloatMatrix& sum : sums_) {
        sumOfSquares += SumOfSquares(sum);
    }
    // Sums of 6 and 8 have a norm of 10; a limit of 5 gives a factor of about 0.5 and leaves 3 and
    // 4. The epsilon prevents division by zero when all gradients are 0.
    const float factor = maxNorm / static_cast<float>(std::sqrt(sumOfSquares) + kNormEpsilon);
    if (factor < 1.0f) {
        for (FloatMatrix& sum : sums_) {
            Scale(sum, factor);
        }
    }
}

}  // namespace Brackenwold

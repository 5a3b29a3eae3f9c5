#pragma once

// Includes Eigen: for kernels only.

// g++ 12 takes the undefined vectors in its own AVX-512 intrinsics for uninitialised variables.
#pragma GCC diagnostic push
#if defined(__AVX512F__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <Eigen/Core>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstddef>

#include "core/matrix.h"

namespace Brackenwold::Engine {

/// A vector register of floats. It takes the arithmetic operators, comparisons and `?:` lane by lane, and Eigen's
/// vectorised functions. A padded column is a whole number of them, so loops need no tail: what they compute in the
/// padding is never read as a value.
using Lanes = ::Eigen::internal::find_best_packet<float, Eigen::kMatrixPadding>::type;

inline constexpr int kLaneCount = sizeof(Lanes) / sizeof(float);
static_assert(kLaneCount > 1 && Eigen::kMatrixPadding % kLaneCount == 0);

inline Lanes Splat(float value) {
    return ::Eigen::internal::pset1<Lanes>(value);
}

inline Lanes Load(const float* source) {
    return ::Eigen::internal::ploadu<Lanes>(source);
}

inline void Store(float* target, Lanes values) {
    ::Eigen::internal::pstoreu(target, values);
}

/// a x b + c, rounded once where the processor fuses the two.
inline Lanes MultiplyAdd(Lanes a, Lanes b, Lanes c) {
    return ::Eigen::internal::pmadd(a, b, c);
}

/// `x` where it is above 0, and 0 elsewhere, NaN included: the rectified linear unit.
inline Lanes Rectify(Lanes x) {
    return x > 0.0f ? x : Splat(0);
}

/// The sum of the lanes, added in a fixed order.
inline float SumLanes(Lanes x) {
    return ::Eigen::internal::predux(x);
}

/// The first `count` lanes of `x`, and zeros: what a vector that reaches into the padding holds that counts.
inline Lanes FirstLanes(Lanes x, int count) {
    const Lanes index = ::Eigen::internal::plset<Lanes>(0.0f);
    return ::Eigen::internal::pand(x, ::Eigen::internal::pcmp_lt(index, Splat(static_cast<float>(count))));
}

/// Stores a whole vector to memory without fetching its line first or keeping it in the caches: for values that this
/// thread does not read back soon, in lines that it writes whole. `target` is aligned to a vector. Other threads are
/// sure to see such stores only after `FinishStreaming`.
inline void StoreStreaming(float* target, Lanes values) {
#if defined(EIGEN_VECTORIZE_AVX)
    static_assert(sizeof(Lanes) == sizeof(__m256));
    _mm256_stream_ps(target, values);
#elif defined(EIGEN_VECTORIZE_SSE)
    static_assert(sizeof(Lanes) == sizeof(__m128));
    _mm_stream_ps(target, values);
#else
    Store(target, values);
#endif
}

/// Orders the streaming stores before all that follows.
inline void FinishStreaming() {
#if defined(EIGEN_VECTORIZE_SSE)
    _mm_sfence();
#endif
}

inline Lanes Gather(const float* source, ptrdiff_t stride) {
    return ::Eigen::internal::pgather<float, Lanes>(source, stride);
}

inline void Scatter(float* target, ptrdiff_t stride, Lanes values) {
    ::Eigen::internal::pscatter<float, Lanes>(target, values, stride);
}

// NaN passes through these limits.

inline Lanes AtLeast(Lanes x, float low) {
    return x < low ? Splat(low) : x;
}

inline Lanes AtMost(Lanes x, float high) {
    return x > high ? Splat(high) : x;
}

inline Lanes Clamp(Lanes x, float low, float high) {
    return AtMost(AtLeast(x, low), high);
}

inline Lanes Abs(Lanes x) {
    return ::Eigen::internal::pabs(x);
}

/// Correctly rounded, which Eigen's is not. It compiles to one instruction.
inline Lanes Sqrt(Lanes x) {
    float values[kLaneCount];
    Store(values, x);
    for (float& value : values) {
        value = std::sqrt(value);
    }
    return Load(values);
}

/// Keeps exponentials finite and above zero.
inline constexpr float kExponentLimit = 85.0f;

inline Lanes LimitedExp(Lanes x) {
    return ::Eigen::internal::pexp(Clamp(x, -kExponentLimit, kExponentLimit));
}

inline Lanes Logarithm(Lanes x) {
    return ::Eigen::internal::plog(x);
}

inline Lanes Tanh(Lanes x) {
    return ::Eigen::internal::ptanh(x);
}

inline Lanes Softplus(Lanes x) {
    return Logarithm(1.0f + LimitedExp(x));
}

}  // namespace Brackenwold::Engine

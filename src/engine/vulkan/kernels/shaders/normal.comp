#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require
#include "matrix.glsl"
#include "random.glsl"

#ifdef NormalKernel
OUTPUT(0, result);
INPUT(1, means);
INPUT(2, rawVariances);
COUNTERS(3, counters);
PARAMETERS(4) {
    uvec2 resultShape;
};

// The sum of this many uniform numbers has variance 1.
const uint kTerms = 12;
const float kLargestExponent = 85.0;

void main() {
    uint i = OwnIndex(resultShape);
    uint counter = counters[i];
    precise float sum = 0.0;
    for (uint k = 0; k < kTerms; ++k) sum += Uniform(counter + k);
    counters[i] = counter + kTerms;

    float variance = log(exp(max(-kLargestExponent, min(kLargestExponent, rawVariances[i]))) + 1.0);
    // A device's logarithm of 1 may come out just below 0.
    result[i] = fma(sum - 0.5 * kTerms, sqrt(max(variance, 0.0)), means[i]);
}
#endif

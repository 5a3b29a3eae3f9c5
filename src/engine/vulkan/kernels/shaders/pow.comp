#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#define MORE_PARAMETERS float exponent;

// The C library's pow. GLSL's own is undefined for a negative base, and for a zero base unless the exponent is positive.
float Power(float base, float power) {
    const float kInfinity = uintBitsToFloat(0x7F800000u);
    const float kNaN = uintBitsToFloat(0x7FC00000u);
    float size = abs(base);
    if (power == 0.0 || base == 1.0 || (size == 1.0 && isinf(power))) {
        return 1.0;
    }
    if (isnan(base) || isnan(power) || (base < 0.0 && !isinf(base) && power != floor(power))) {
        return kNaN;
    }

    bool isLimit = size == 0.0 || isinf(size) || isinf(power);
    float magnitude = isLimit ? ((size > 1.0) == (power > 0.0) ? kInfinity : 0.0) : pow(size, power);
    bool isOdd = fract(power * 0.5) == 0.5;
    return isOdd && floatBitsToInt(base) < 0 ? -magnitude : magnitude;
}

#ifdef PowKernel
#include "unary.glsl"

float Apply(float x) {
    return Power(x, exponent);
}
#endif

#ifdef PowGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float x) {
    return (exponent * g) * Power(x, exponent - 1.0);
}
#endif

#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

const float kScale = 1.0507010221481323;
const float kScaledAlpha = 1.7580993175506592;

#ifdef SeluKernel
#include "unary.glsl"

float Apply(float x) {
    return x < 0.0 ? fma(exp(x), kScaledAlpha, -kScaledAlpha) : x * kScale;
}
#endif

#ifdef SeluGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float y) {
    return g * (y < 0.0 ? y + kScaledAlpha : kScale);
}
#endif

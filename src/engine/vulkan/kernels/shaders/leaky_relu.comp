#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

const float kSlope = 0.01;

#ifdef LeakyReluKernel
#include "unary.glsl"

float Apply(float x) {
    return max(x * kSlope, x);
}
#endif

#ifdef LeakyReluGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float x) {
    return g * (x > 0.0 ? 1.0 : kSlope);
}
#endif

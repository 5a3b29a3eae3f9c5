#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "clamped_exp.glsl"

#ifdef EluKernel
#include "unary.glsl"

float Apply(float x) {
    return x < 0.0 ? ClampedExp(x) - 1.0 : x;
}
#endif

#ifdef EluGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float y) {
    return y < 0.0 ? g * (y + 1.0) : g;
}
#endif

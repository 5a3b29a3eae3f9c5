#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "clamped_exp.glsl"

#ifdef TanhKernel
#include "unary.glsl"

float Apply(float x) {
    float e = ClampedExp(x * 2.0);
    return (e - 1.0) / (e + 1.0);
}
#endif

#ifdef TanhGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float y) {
    return g * fma(-y, y, 1.0);
}
#endif

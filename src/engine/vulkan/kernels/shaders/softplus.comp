#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "clamped_exp.glsl"

#ifdef SoftplusKernel
#include "unary.glsl"

float Apply(float x) {
    return log(ClampedExp(x) + 1.0);
}
#endif

#ifdef SoftplusGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float x) {
    return g * (1.0 / (ClampedExp(-x) + 1.0));
}
#endif

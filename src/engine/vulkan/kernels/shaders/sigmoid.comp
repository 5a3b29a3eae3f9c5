#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "clamped_exp.glsl"

#ifdef SigmoidKernel
#include "unary.glsl"

float Apply(float x) {
    return 1.0 / (ClampedExp(-x) + 1.0);
}
#endif

#ifdef SigmoidGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float y) {
    return (1.0 - y) * (y * g);
}
#endif

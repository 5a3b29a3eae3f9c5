#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "clamped_exp.glsl"

#ifdef ExpKernel
#include "unary.glsl"

float Apply(float x) {
    return ClampedExp(x);
}
#endif

#ifdef ExpGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float y) {
    return g * y;
}
#endif

#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef ReluKernel
#include "unary.glsl"

float Apply(float x) {
    return max(x, 0.0);
}
#endif

#ifdef ReluGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float x) {
    return g * float(x > 0.0);
}
#endif

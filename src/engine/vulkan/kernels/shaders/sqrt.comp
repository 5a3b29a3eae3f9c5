#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef SqrtKernel
#include "unary.glsl"

float Apply(float x) {
    return sqrt(x);
}
#endif

#ifdef SqrtGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float root) {
    const float kSmallestRoot = 1e-7;
    return (g * 0.5) / max(root, kSmallestRoot);
}
#endif

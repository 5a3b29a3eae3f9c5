#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef AbsKernel
#include "unary.glsl"

float Apply(float x) {
    return abs(x);
}
#endif

#ifdef AbsGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float x) {
    return x < 0.0 ? -g : g;
}
#endif

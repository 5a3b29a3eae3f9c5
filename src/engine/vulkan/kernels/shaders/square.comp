#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef SquareKernel
#include "unary.glsl"

float Apply(float x) {
    return x * x;
}
#endif

#ifdef SquareGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float x) {
    return x * (g * 2.0);
}
#endif

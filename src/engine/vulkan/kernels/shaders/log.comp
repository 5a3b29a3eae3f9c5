#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef LogKernel
#include "unary.glsl"

float Apply(float x) {
    return log(x);
}
#endif

#ifdef LogGradKernel
#include "unary_grad.glsl"

float Gradient(float g, float x) {
    return g / x;
}
#endif

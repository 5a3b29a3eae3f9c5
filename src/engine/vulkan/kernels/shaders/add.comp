#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef AddKernel
#include "binary.glsl"

float Combine(float x, float y) {
    return x + y;
}
#endif

#ifdef AddGradKernel
#include "linear_grad.glsl"

vec2 Shares(float g) {
    return vec2(g, g);
}
#endif

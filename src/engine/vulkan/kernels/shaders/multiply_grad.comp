#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef MultiplyGradKernel
#include "binary_grad.glsl"

vec2 Shares(float g, float x, float y) {
    return vec2(g * y, g * x);
}
#endif

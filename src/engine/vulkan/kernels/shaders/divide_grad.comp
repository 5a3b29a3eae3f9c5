#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef DivideGradKernel
#include "binary_grad.glsl"

vec2 Shares(float g, float x, float y) {
    precise vec2 shares = vec2(g / y, (x * -g) / (y * y));
    return shares;
}
#endif

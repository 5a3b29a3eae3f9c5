#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef MinimumGradKernel
#include "binary_grad.glsl"

vec2 Shares(float g, float x, float y) {
    float toFirst = x <= y ? 1.0 : 0.0;
    precise vec2 shares = g * vec2(toFirst, 1.0 - toFirst);
    return shares;
}
#endif

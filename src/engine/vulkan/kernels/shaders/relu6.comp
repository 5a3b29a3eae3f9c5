#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

const float kCeiling = 6.0;

#ifdef Relu6Kernel
#include "unary.glsl"

float Apply(float x) {
    return max(0.0, min(kCeiling, x));
}
#endif

#ifdef Relu6GradKernel
#include "unary_grad.glsl"

float Gradient(float g, float x) {
    return g * float(x > 0.0 && x < kCeiling);
}
#endif

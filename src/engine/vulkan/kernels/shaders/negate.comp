#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef NegateKernel
#include "unary.glsl"

float Apply(float x) {
    return -x;
}
#endif

#ifdef NegateGradKernel
#include "unary.glsl"

float Apply(float g) {
    return -g;
}
#endif

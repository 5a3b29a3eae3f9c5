#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef MultiplyKernel
#include "binary.glsl"

float Combine(float x, float y) {
    return x * y;
}
#endif

#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef MaximumKernel
#include "binary.glsl"

float Combine(float x, float y) {
    return max(x, y);
}
#endif

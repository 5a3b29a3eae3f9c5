#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef ReduceSum
#include "reduction.glsl"

void Fold(uint own, uint partner) {
    precise float sum = tileValues[own] + tileValues[partner];
    tileValues[own] = sum;
}
#endif

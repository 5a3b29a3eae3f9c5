#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef ReduceMax
#include "reduction.glsl"

// In a tie the lower of the two stays. With a NaN on either side the partner wins.
void Fold(uint own, uint partner) {
    float held = tileValues[own];
    float offered = tileValues[partner];
    if (held < offered || isnan(held) || isnan(offered)) {
        tileValues[own] = offered;
        tilePositions[own] = tilePositions[partner];
    }
}
#endif

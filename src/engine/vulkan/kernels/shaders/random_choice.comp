#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require
#include "matrix.glsl"
#include "random.glsl"

#ifdef RandomChoiceKernel
OUTPUT(0, result);
INPUT(1, probabilities);
COUNTERS(2, counters);
PARAMETERS(3) {
    uvec2 resultShape;
    uvec2 probabilitiesShape;
    uint axis;
};

uint Choose(float draw) {
    uvec2 stride = axis != 0 ? uvec2(1, 0) : uvec2(0, 1);
    uint count = axis != 0 ? probabilitiesShape.x : probabilitiesShape.y;
    precise float remainder = draw;
    uint lastPossible = 0;
    for (uint k = 0; k < count; ++k) {
        float probability = probabilities[Index(probabilitiesShape, OwnCell() + k * stride)];
        if (remainder <= probability) return k;
        if (probability > 0.0) lastPossible = k;
        remainder -= probability;
    }
    // Rounding or a NaN carried the walk past the end.
    return lastPossible;
}

void main() {
    if (!Contains(resultShape, OwnCell())) return;
    uint i = OwnIndex(resultShape);
    result[i] = float(Choose(Uniform(counters[i]++)));
}
#endif

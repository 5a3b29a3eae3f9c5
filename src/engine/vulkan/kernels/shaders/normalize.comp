#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "column_span.glsl"

OUTPUT(0, result);
INPUT(1, a);

#ifdef NormalizeSqKernel
PARAMETERS(2) {
    uvec2 resultShape;
    uvec2 span;
};

void main() {
    uint i = OwnIndex(resultShape);
    result[i] = SpanHoldsOwnCell(span, resultShape) ? a[i] * a[i] : 0.0;
}
#endif

#ifdef NormalizeKernel
INPUT(2, squaredLengths);
PARAMETERS(3) {
    uvec2 resultShape;
    uvec2 squaredLengthsShape;
    uvec2 span;
    float threshold;
};

void main() {
    uint i = OwnIndex(resultShape);
    float squaredLength = squaredLengths[BroadcastIndex(squaredLengthsShape)];
    bool scaled = squaredLength > threshold && SpanHoldsOwnCell(span, resultShape);
    result[i] = scaled ? a[i] / sqrt(squaredLength) : a[i];
}
#endif

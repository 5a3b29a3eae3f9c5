#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "column_span.glsl"

#ifdef NormalizeGradKernel
OUTPUT(0, result);
INPUT(1, gradient);
INPUT(2, a);
INPUT(3, squaredLengths);
INPUT(4, resultSoFar);
PARAMETERS(5) {
    uvec2 resultShape;
    uvec2 squaredLengthsShape;
    uvec2 span;
    float threshold;
};

// (s g - x (a . gradient)) / s^1.5 over the span, with s the squared length.
float Derivative(float x, float g, float s) {
    precise float sum = fma(-x, x, s) * g;
    for (uint column = span.x; column < SpanEnd(span, resultShape); ++column) {
        uint j = ColumnIndex(resultShape, column);
        sum = fma(a[j] * -x, gradient[j], sum);
    }
    sum = fma(x * x, g, sum);  // the loop counted the own column a second time
    return sum * pow(s, -1.5);
}

void main() {
    uint i = OwnIndex(resultShape);
    float squaredLength = squaredLengths[BroadcastIndex(squaredLengthsShape)];
    bool scaled = squaredLength > threshold && SpanHoldsOwnCell(span, resultShape);
    result[i] = scaled ? Derivative(a[i], gradient[i], squaredLength) : resultSoFar[i];
}
#endif

#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef LengthGradKernel
OUTPUT(0, result);
INPUT(1, gradient);
INPUT(2, a);
INPUT(3, squaredLengths);
PARAMETERS(4) {
    uvec2 resultShape;
};

void main() {
    uint i = OwnIndex(resultShape);
    uint row = OwnCell().y;
    float squaredLength = squaredLengths[row];
    result[i] = squaredLength == 0.0 ? 0.0 : inversesqrt(squaredLength) * (a[i] * gradient[row]);
}
#endif

#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "tiled_product.glsl"

#ifdef MatMulKernel
OUTPUT(0, result);
INPUT(1, a);
INPUT(2, b);
PARAMETERS(3) {
    uvec2 resultShape;
    uvec2 aShape;
    uvec2 bShape;
};

void main() {
    float sum = 0.0;
    for (uint k = 0; k < LoopBound(aShape.x); k += kTile) {
        sum = AddTerms(sum, ELEMENT_OR_ZERO(a, aShape, LeftCell(k)), ELEMENT_OR_ZERO(b, bShape, RightCell(k)));
    }
    if (Contains(resultShape, OwnCell())) result[OwnIndex(resultShape)] = sum;
}
#endif

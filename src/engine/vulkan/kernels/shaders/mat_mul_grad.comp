#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "tiled_product.glsl"

#ifdef MatMulGradKernel
OUTPUT(0, aGradient);
OUTPUT(1, bGradient);
INPUT(2, g);
INPUT(3, a);
INPUT(4, b);
PARAMETERS(5) {
    uvec2 aGradientShape;
    uvec2 bGradientShape;
    uvec2 gShape;
    uvec2 aShape;
    uvec2 bShape;
};

// The dispatch covers both gradients, so a whole work group can lie outside one of them and has nothing to add up.
uint TermCount(uvec2 gradientShape, uint count) {
    return Contains(gradientShape, gl_WorkGroupID.xy * kTile) ? count : 0;
}

void main() {
    // G times the transpose of B.
    float sum = 0.0;
    for (uint k = 0; k < TermCount(aGradientShape, gShape.x); k += kTile) {
        sum = AddTerms(sum, ELEMENT_OR_ZERO(g, gShape, LeftCell(k)), ELEMENT_OR_ZERO(b, bShape, RightCell(k).yx));
    }
    if (Contains(aGradientShape, OwnCell())) aGradient[OwnIndex(aGradientShape)] = sum;

    // The transpose of A times G.
    sum = 0.0;
    for (uint k = 0; k < TermCount(bGradientShape, aShape.y); k += kTile) {
        sum = AddTerms(sum, ELEMENT_OR_ZERO(a, aShape, LeftCell(k).yx), ELEMENT_OR_ZERO(g, gShape, RightCell(k)));
    }
    if (Contains(bGradientShape, OwnCell())) bGradient[OwnIndex(bGradientShape)] = sum;
}
#endif

#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "shifted_exp.glsl"

OUTPUT(0, result);

#ifdef SoftmaxExpKernel
INPUT(1, a);
INPUT(2, maxima);
PARAMETERS(3) {
    uvec2 resultShape;
    uvec2 maximaShape;
};

void main() {
    uint i = OwnIndex(resultShape);
    result[i] = ShiftedExp(a[i] - maxima[BroadcastIndex(maximaShape)]);
}
#endif

#ifdef SoftmaxKernel
INPUT(1, exponentials);
INPUT(2, sums);
PARAMETERS(3) {
    uvec2 resultShape;
    uvec2 sumsShape;
};

void main() {
    uint i = OwnIndex(resultShape);
    result[i] = exponentials[i] / sums[BroadcastIndex(sumsShape)];
}
#endif

#ifdef SoftmaxGradDyyKernel
INPUT(1, gradient);
INPUT(2, softmax);
PARAMETERS(3) {
    uvec2 resultShape;
};

void main() {
    uint i = OwnIndex(resultShape);
    result[i] = gradient[i] * softmax[i];
}
#endif

#ifdef SoftmaxGradKernel
INPUT(1, gradient);
INPUT(2, softmax);
INPUT(3, sums);
PARAMETERS(4) {
    uvec2 resultShape;
    uvec2 sumsShape;
};

void main() {
    uint i = OwnIndex(resultShape);
    precise float value = (gradient[i] - sums[BroadcastIndex(sumsShape)]) * softmax[i];
    result[i] = value;
}
#endif

#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"
#include "shifted_exp.glsl"

#ifdef LogSoftmaxXKernel
OUTPUT(0, shifted);
OUTPUT(1, exponentials);
INPUT(2, a);
INPUT(3, maxima);
PARAMETERS(4) {
    uvec2 resultShape;
    uvec2 maximaShape;
};

void main() {
    uint i = OwnIndex(resultShape);
    float difference = a[i] - maxima[BroadcastIndex(maximaShape)];
    shifted[i] = difference;
    exponentials[i] = ShiftedExp(difference);
}
#endif

#ifdef LogSoftmaxKernel
OUTPUT(0, result);
INPUT(1, shifted);
INPUT(2, sums);
PARAMETERS(3) {
    uvec2 resultShape;
    uvec2 sumsShape;
};

void main() {
    uint i = OwnIndex(resultShape);
    result[i] = shifted[i] - log(sums[BroadcastIndex(sumsShape)]);
}
#endif

#ifdef LogSoftmaxGradKernel
OUTPUT(0, result);
INPUT(1, gradient);
INPUT(2, logSoftmax);
INPUT(3, gradientSums);
PARAMETERS(4) {
    uvec2 resultShape;
    uvec2 sumsShape;
};

void main() {
    uint i = OwnIndex(resultShape);
    result[i] = gradient[i] - exp(logSoftmax[i]) * gradientSums[BroadcastIndex(sumsShape)];
}
#endif

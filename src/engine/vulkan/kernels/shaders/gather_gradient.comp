#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

// The sum of two, three or four equally shaped matrices, strictly from left to right.

OUTPUT(0, result);
INPUT(1, a);
INPUT(2, b);

#ifdef GatherGradient2Kernel
#define PARAMETERS_SLOT 3
#define SUM(i) a[i] + b[i]
#endif

#ifdef GatherGradient3Kernel
INPUT(3, c);
#define PARAMETERS_SLOT 4
#define SUM(i) (a[i] + b[i]) + c[i]
#endif

#ifdef GatherGradient4Kernel
INPUT(3, c);
INPUT(4, d);
#define PARAMETERS_SLOT 5
#define SUM(i) ((a[i] + b[i]) + c[i]) + d[i]
#endif

PARAMETERS(PARAMETERS_SLOT) {
    uvec2 shape;
};

void main() {
    uint i = OwnIndex(shape);
    precise float sum = SUM(i);
    result[i] = sum;
}

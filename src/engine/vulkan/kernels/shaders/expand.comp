#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef ExpandKernel
OUTPUT(0, result);
INPUT(1, a);
PARAMETERS(2) {
    uvec2 resultShape;
    uvec2 aShape;
};

void main() {
    result[OwnIndex(resultShape)] = a[BroadcastIndex(aShape)];
}
#endif

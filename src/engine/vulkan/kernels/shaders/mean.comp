#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef MeanKernel
OUTPUT(0, result);
INPUT(1, sum);
PARAMETERS(2) {
    uvec2 resultShape;
    uvec2 sumShape;
    uvec2 divisorShape;
    uint axis;
};

void main() {
    uint count = axis != 0 ? divisorShape.x : divisorShape.y;
    result[OwnIndex(resultShape)] = sum[BroadcastIndex(sumShape)] / float(count);
}
#endif

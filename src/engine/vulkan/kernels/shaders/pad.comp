#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

OUTPUT(0, result);
INPUT(1, source);
PARAMETERS(2) {
    uvec2 resultShape;
    uvec2 sourceShape;
    uvec2 before;
    uvec2 after;
};

void CopyFrom(uvec2 cell) {
    result[OwnIndex(resultShape)] = Contains(sourceShape, cell) ? source[Index(sourceShape, cell)] : 0.0;
}

#ifdef PadKernel
void main() {
    // Ahead of the source the difference wraps around, far beyond its end.
    CopyFrom(OwnCell() - before);
}
#endif

#ifdef PadGradKernel
void main() {
    CopyFrom(OwnCell() + before);
}
#endif

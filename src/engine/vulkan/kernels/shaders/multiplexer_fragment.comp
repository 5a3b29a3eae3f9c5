#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

#ifdef MultiplexerFragmentKernel
OUTPUT(0, result);
INPUT(1, selected);
INPUT(2, a);
PARAMETERS(3) {
    uvec2 resultShape;
    uvec2 selectedShape;
    int fragment;
};

void main() {
    uint i = OwnIndex(resultShape);
    result[i] = int(selected[ColumnIndex(selectedShape, 0)]) == fragment ? a[i] : 0.0;
}
#endif

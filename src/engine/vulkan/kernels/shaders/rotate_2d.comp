#version 450
#extension GL_GOOGLE_include_directive : require
#include "matrix.glsl"

// Every operand has the rows of the result. A vector is the two columns of a row.
#define VECTOR(matrix) vec2(matrix[ColumnIndex(resultShape, 0)], matrix[ColumnIndex(resultShape, 1)])

// Counter-clockwise, with x to the right and y up.
vec2 Rotate(vec2 v, float angle) {
    float c = cos(angle);
    float s = sin(angle);
    return vec2(fma(v.x, c, s * -v.y), fma(v.x, s, v.y * c));
}

float OwnComponent(vec2 v) {
    return OwnCell().x == 0 ? v.x : v.y;
}

OUTPUT(0, result);

#ifdef Rotate2DKernel
INPUT(1, vectors);
INPUT(2, angles);
PARAMETERS(3) {
    uvec2 resultShape;
};

void main() {
    result[OwnIndex(resultShape)] = OwnComponent(Rotate(VECTOR(vectors), angles[OwnCell().y]));
}
#endif

#ifdef Rotate2DVectorGradKernel
INPUT(1, gradient);
INPUT(2, angles);
PARAMETERS(3) {
    uvec2 resultShape;
};

// The transpose of a rotation is the rotation back.
void main() {
    result[OwnIndex(resultShape)] = OwnComponent(Rotate(VECTOR(gradient), -angles[OwnCell().y]));
}
#endif

#ifdef Rotate2DRotationGradKernel
INPUT(1, gradient);
INPUT(2, angles);
INPUT(3, vectors);
PARAMETERS(4) {
    uvec2 resultShape;
};

// As the angle grows, the rotated vector moves at a right angle to itself.
void main() {
    vec2 rotated = Rotate(VECTOR(vectors), angles[OwnCell().y]);
    result[OwnIndex(resultShape)] = dot(VECTOR(gradient), vec2(-rotated.y, rotated.x));
}
#endif

// An element-wise function of one matrix. The including file defines Apply, and may set MORE_PARAMETERS.

OUTPUT(0, result);
INPUT(1, operand);
PARAMETERS(2) {
    uvec2 shape;
#ifdef MORE_PARAMETERS
    MORE_PARAMETERS
#endif
};

float Apply(float x);

void main() {
    uint i = OwnIndex(shape);
    result[i] = Apply(operand[i]);
}

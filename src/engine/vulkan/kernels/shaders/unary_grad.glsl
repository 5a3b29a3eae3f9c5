// The gradient of an element-wise function. The including file defines Gradient, of the incoming gradient g and of
// the function's operand or result, whichever the kernel's row binds. It may set MORE_PARAMETERS.

OUTPUT(0, operandGradient);
INPUT(1, gradient);
INPUT(2, forwardValue);
PARAMETERS(3) {
    uvec2 shape;
#ifdef MORE_PARAMETERS
    MORE_PARAMETERS
#endif
};

float Gradient(float g, float value);

void main() {
    uint i = OwnIndex(shape);
    operandGradient[i] = Gradient(gradient[i], forwardValue[i]);
}

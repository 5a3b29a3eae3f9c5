// As binary_grad.glsl, for operations whose shares don't depend on the operands.

OUTPUT(0, aShare);
OUTPUT(1, bShare);
INPUT(2, gradient);
PARAMETERS(3) {
    uvec2 gradientShape;
};

vec2 Shares(float g);

void main() {
    uint i = OwnIndex(gradientShape);
    vec2 shares = Shares(gradient[i]);
    aShare[i] = shares.x;
    bShare[i] = shares.y;
}

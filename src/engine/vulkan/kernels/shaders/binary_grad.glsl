// The gradient of an element-wise operation on two broadcast operands. The including file defines Shares: what the two
// operands receive of the gradient g. Both shares have the gradient's shape; reductions fold them afterwards.

OUTPUT(0, aShare);
OUTPUT(1, bShare);
INPUT(2, gradient);
INPUT(3, a);
INPUT(4, b);
PARAMETERS(5) {
    uvec2 gradientShape;
    uvec2 aShape;
    uvec2 bShape;
};

vec2 Shares(float g, float x, float y);

void main() {
    uint i = OwnIndex(gradientShape);
    vec2 shares = Shares(gradient[i], a[BroadcastIndex(aShape)], b[BroadcastIndex(bShape)]);
    aShare[i] = shares.x;
    bShare[i] = shares.y;
}

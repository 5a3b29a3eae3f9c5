// An element-wise operation on two broadcast operands. The including file defines Combine.

OUTPUT(0, result);
INPUT(1, a);
INPUT(2, b);
PARAMETERS(3) {
    uvec2 resultShape;
    uvec2 aShape;
    uvec2 bShape;
};

float Combine(float x, float y);

void main() {
    result[OwnIndex(resultShape)] = Combine(a[BroadcastIndex(aShape)], b[BroadcastIndex(bShape)]);
}

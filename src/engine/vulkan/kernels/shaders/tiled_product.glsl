// A matrix product that a work group computes together, loading each operand one tile at a time.

shared float leftTile[kTile * kTile];
shared float rightTile[kTile * kTile];

#define ELEMENT_OR_ZERO(matrix, shape, cell) (Contains(shape, cell) ? matrix[Index(shape, cell)] : 0.0)

// The cells of the two factors that this invocation loads in the step that starts at term k.
uvec2 LeftCell(uint k) {
    return uvec2(k + gl_LocalInvocationID.x, OwnCell().y);
}

uvec2 RightCell(uint k) {
    return uvec2(OwnCell().x, k + gl_LocalInvocationID.y);
}

// Shares the two elements loaded for one step and adds that step's terms to the invocation's sum, in ascending order.
// The whole work group must make the call.
float AddTerms(float sum, float left, float right) {
    uvec2 local = gl_LocalInvocationID.xy;
    leftTile[TileIndex(local)] = left;
    rightTile[TileIndex(local)] = right;
    barrier();
    precise float total = sum;
    for (uint j = 0; j < kTile; ++j) {
        total = fma(leftTile[TileIndex(uvec2(j, local.y))], rightTile[TileIndex(uvec2(local.x, j))], total);
    }
    barrier();
    return total;
}

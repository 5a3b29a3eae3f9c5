// One pass of a reduction: each work group folds eight neighbours along one axis into one, for each of its eight
// lines. The including file defines Fold.

OUTPUT(0, foldedValues);
OUTPUT(1, foldedPositions);
INPUT(2, values);
INPUT(3, positions);
PARAMETERS(4) {
    uvec2 foldedValuesShape;
    uvec2 foldedPositionsShape;
    uvec2 valuesShape;
    uvec2 positionsShape;  // 0 x 0 in the first pass, where an element's position is its own
    uvec2 axis;            // (1, 0) folds the columns, (0, 1) the rows
};

shared float tileValues[kTile * kTile];
shared float tilePositions[kTile * kTile];

// Merges the tile's element `partner` into its element `own`.
void Fold(uint own, uint partner);

uint Along(uvec2 cell) {
    return cell.x * axis.x + cell.y * axis.y;
}

void main() {
    uvec2 cell = OwnCell();
    uvec2 local = gl_LocalInvocationID.xy;
    uint own = TileIndex(local);
    tileValues[own] = Contains(valuesShape, cell) ? values[OwnIndex(valuesShape)] : 0.0;
    tilePositions[own] = Contains(positionsShape, cell) ? positions[OwnIndex(positionsShape)] : float(Along(cell));

    for (uint distance = kTile / 2; distance > 0; distance /= 2) {
        barrier();
        // A partner beyond the axis takes no part: no neutral value would do for a maximum.
        if (Along(local) < distance && Contains(valuesShape, cell + distance * axis)) {
            Fold(own, TileIndex(local + distance * axis));
        }
    }

    if (Along(local) == 0) {
        uvec2 folded = gl_WorkGroupID.xy * axis + cell * axis.yx;
        foldedValues[Index(foldedValuesShape, folded)] = tileValues[own];
        foldedPositions[Index(foldedPositionsShape, folded)] = tilePositions[own];
    }
}

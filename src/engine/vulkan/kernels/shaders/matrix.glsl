// What every kernel shares: the work group, the bindings and the layout of a matrix.
//
// A shape is (columns, rows) and a cell is (column, row). A matrix is stored column after column, with both extents
// padded to multiples of 8, and a dispatch covers exactly the padded matrix. An invocation may therefore touch its own
// cell without a test. Padding holds anything, NaN included: whoever reads other cells must select it away, since
// multiplying it by 0 does not remove it.

layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z_id = 2) in;

// The side of a work group, and so of the tiles that its invocations share.
const uint kTile = 8;

// Bindings are numbered outputs first, then inputs, then the parameter block.
#define OUTPUT(slot, name) layout(binding = slot, std430) writeonly buffer name##Buffer { float name[]; }
#define INPUT(slot, name) layout(binding = slot, std430) readonly buffer name##Buffer { float name[]; }
#define IN_PLACE(slot, name) layout(binding = slot, std430) buffer name##Buffer { float name[]; }
#define PARAMETERS(slot) layout(binding = slot, std140) uniform Parameters

uvec2 OwnCell() {
    return gl_GlobalInvocationID.xy;
}

bool Contains(uvec2 shape, uvec2 cell) {
    return all(lessThan(cell, shape));
}

uint Index(uvec2 shape, uvec2 cell) {
    return cell.x * ((shape.y + 7u) & ~7u) + cell.y;
}

uint OwnIndex(uvec2 shape) {
    return Index(shape, OwnCell());
}

// The cell in the given column of the invocation's own row.
uint ColumnIndex(uvec2 shape, uint column) {
    return Index(shape, uvec2(column, OwnCell().y));
}

// Like OwnIndex, but an extent of 1 is repeated along the output.
uint BroadcastIndex(uvec2 shape) {
    return Index(shape, OwnCell() * uvec2(notEqual(shape, uvec2(1))));
}

// Wrap a loop's bound in this if it comes straight from the parameter block. Mesa's lavapipe otherwise may compile the
// shader anew for that value in every dispatch, and never frees the result. The added id is always 0.
uint LoopBound(uint count) {
    return count + gl_WorkGroupID.z;
}

// The place of a position within the work group in a shared array of kTile x kTile values.
uint TileIndex(uvec2 position) {
    return position.x * kTile + position.y;
}

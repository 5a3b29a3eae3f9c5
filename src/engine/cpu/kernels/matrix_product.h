#pragma once

#include "core/matrix.h"
#include "engine/cpu/workspace.h"

namespace Brackenwold::Engine::Eigen {

enum class Transposed { Neither, Left, Right };

/// The part of a product's matrices that takes part. It may reach into the padding.
struct ProductSize {
    int rows;
    int columns;
    int depth;
};

/// The rows and the columns of a product's output that go together through Eigen's kernels. A block of the output
/// that starts at a whole number of them gets the values that the whole product would give it.
struct ProductTile {
    int rows;
    int columns;
};
extern const ProductTile kProductTile;

/// Whether the rows `begin` to `end` of a product's output of `rows` rows, computed apart, get the values that the
/// whole product gives them. Past its whole register tiles, Eigen takes what is left of a block in tiles of fewer
/// vectors, and a tile of one vector sums the even and the odd steps of the depth apart before it adds the two; so a
/// block that is not the last must not end in one, and the last must end as the whole does.
bool SumsAsWhole(int begin, int end, int rows);

/// The second-level cache of one core, as Eigen finds it for the blocking of its products.
double SecondLevelCacheBytes();

/// Whether a product is best shared out by rows rather than by columns: the split that gives the larger blocks, so
/// that the factor that each block reads whole is packed the fewest times.
inline bool SplitsByRows(int rows, int columns) {
    return rows / kProductTile.rows >= columns / kProductTile.columns;
}

/// Adds `left` x `right` to `out`, or with `clears` sets that part of `out` to it. Large products are shared out
/// over the workers. False when memory runs out.
bool AddProduct(FloatMatrix& out, const FloatMatrix& left, const FloatMatrix& right, Transposed transposed,
                ProductSize size, Workspace& workspace, bool clears = false);

}  // namespace Brackenwold::Engine::Eigen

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

/// Adds `left` x `right` to `out`. False when memory runs out.
bool AddProduct(FloatMatrix& out, const FloatMatrix& left, const FloatMatrix& right, Transposed transposed,
                ProductSize size, Workspace& workspace);

}  // namespace Brackenwold::Engine::Eigen

#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "core/matrix.h"

namespace Brackenwold::Engine::Eigen {

/// How the blocks of an operation that runs again and again, such as a large product, were last cut: the share of its
/// extent that each block takes, by the matrix that the operation writes. Block `i` goes to the same thread run after
/// run, and the threads of a machine run at speeds of their own, so the shares follow how long each block took.
struct BlockShares {
    /// The most blocks whose shares are kept.
    static constexpr size_t kBlocks = 16;

    const void* key = nullptr;
    int units = 0;
    size_t count = 0;
    /// Each block's share of the units, against 1 for an even one.
    std::array<double, kBlocks> shares{};
};

/// A product's right factor as Eigen's kernel reads it, packed once for all the passes of a chain's block, with the
/// place and the shape that it was packed from.
struct PackedRight {
    const float* source = nullptr;
    ptrdiff_t stride = 0;
    int depth = 0;
    int columns = 0;
    FloatMatrix values;
};

/// Temporaries of kernels. A context has one for the tasks that run on the calling thread, and each task of a layer
/// that is shared out among threads has its own. A matrix only reallocates to grow, so a repeated pass allocates
/// nothing. No content outlasts a kernel, but for the shares of the blocks of the products and the right factors that a
/// chain's block packs for all of its passes.
struct Workspace {
    FloatMatrix first;
    FloatMatrix second;
    FloatMatrix third;
    FloatMatrix fourth;
    /// What the blocks of one kernel share, such as a matrix for each band of a convolution.
    std::vector<FloatMatrix> shared;
    /// Places in the operands that a kernel reads, such as the input columns under a convolution's filter.
    std::vector<const float*> sources;
    /// Places in a kernel's output that it adds to, such as the columns of a convolution's images' gradient under its
    /// filter.
    std::vector<float*> targets;
    /// Reserved for `AddProduct`.
    FloatMatrix packedLeft;
    FloatMatrix packedRight;
    /// The right factors that the products of a chain's block have packed in its passes so far: the first
    /// `packedRightCount`, which a block starts with none of.
    std::vector<PackedRight> packedRights;
    size_t packedRightCount = 0;
    /// Those of the products that are shared out from here, by their outputs.
    std::vector<BlockShares> blockShares;
};

}  // namespace Brackenwold::Engine::Eigen

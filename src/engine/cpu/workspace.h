#pragma once

#include <vector>

#include "core/matrix.h"

namespace Brackenwold::Engine::Eigen {

/// Temporaries of kernels. A context has one for the tasks that run on the calling thread, and each task of a layer
/// that is shared out among threads has its own. A matrix only reallocates to grow, so a repeated pass allocates
/// nothing. No content outlasts a kernel.
struct Workspace {
    FloatMatrix first;
    FloatMatrix second;
    FloatMatrix third;
    FloatMatrix fourth;
    /// What the blocks of one kernel share, such as a matrix for each band of a convolution.
    std::vector<FloatMatrix> shared;
    /// Places in the operands that a kernel reads, such as the input columns under a convolution's filter.
    std::vector<const float*> sources;
    /// Reserved for `AddProduct`.
    FloatMatrix packedLeft;
    FloatMatrix packedRight;
};

}  // namespace Brackenwold::Engine::Eigen

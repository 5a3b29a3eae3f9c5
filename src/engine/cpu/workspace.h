#pragma once

#include "core/matrix.h"

namespace Brackenwold::Engine::Eigen {

/// Temporaries of kernels. Each thread that runs tasks has one, and a matrix only reallocates to grow, so a repeated
/// pass allocates nothing. No content outlasts a kernel.
struct Workspace {
    FloatMatrix first;
    FloatMatrix second;
    FloatMatrix third;
    FloatMatrix fourth;
    /// Reserved for `AddProduct`.
    FloatMatrix packedLeft;
    FloatMatrix packedRight;
};

}  // namespace Brackenwold::Engine::Eigen

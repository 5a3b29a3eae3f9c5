#pragma once

#include <cstddef>

#include "brackenwold/engine_matrix.h"

namespace Brackenwold::Engine::Eigen {

/// An aligned, uninitialised block, or null. `bytes` is a multiple of the alignment.
MatrixStorage AllocateMatrixStorage(size_t bytes);

}  // namespace Brackenwold::Engine::Eigen

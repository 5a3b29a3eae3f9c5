#pragma once

#include <cstddef>

#include "brackenwold/engine_matrix.h"

namespace Brackenwold::Engine::Eigen {

/// The bytes of a page of memory.
inline constexpr size_t kPageBytes = 4096;

/// An aligned, uninitialised block, or null. `bytes` is a multiple of the alignment.
MatrixStorage AllocateMatrixStorage(size_t bytes);

/// Room for an operation of a context, from the allocator of matrix storage, which keeps blocks of one size side by
/// side. Throws `std::bad_alloc` when there is none.
void* AllocateOperation(size_t bytes);
void FreeOperation(void* block) noexcept;

}  // namespace Brackenwold::Engine::Eigen

#pragma once

#include <cstddef>
#include <memory>

namespace Brackenwold::Engine::Eigen {

inline constexpr size_t kMatrixAlignment = 64;

struct MatrixStorageDeleter {
    void operator()(void* block) const;
};

using MatrixStorage = std::unique_ptr<void, MatrixStorageDeleter>;

/// An aligned, uninitialised block, or null. `bytes` is a multiple of the alignment.
MatrixStorage AllocateMatrixStorage(size_t bytes);

}  // namespace Brackenwold::Engine::Eigen

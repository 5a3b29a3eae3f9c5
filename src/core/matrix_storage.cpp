#include "core/matrix_storage.h"

#ifdef BRACKENWOLD_USE_MIMALLOC
#include <mimalloc.h>
#else
#include <cstdlib>
#endif

namespace Brackenwold::Engine::Eigen {

#ifdef BRACKENWOLD_USE_MIMALLOC

MatrixStorage AllocateMatrixStorage(size_t bytes) {
    return MatrixStorage(mi_malloc_aligned(bytes, kMatrixAlignment));
}

void MatrixStorageDeleter::operator()(void* block) const {
    mi_free(block);
}

#else

MatrixStorage AllocateMatrixStorage(size_t bytes) {
    return MatrixStorage(std::aligned_alloc(kMatrixAlignment, bytes));
}

void MatrixStorageDeleter::operator()(void* block) const {
    std::free(block);
}

#endif

}  // namespace Brackenwold::Engine::Eigen

#include "core/matrix_storage.h"

#ifdef BRACKENWOLD_USE_MIMALLOC
#include <dlfcn.h>
#include <mimalloc.h>
#else
#include <cstdlib>
#endif

namespace Brackenwold::Engine::Eigen {

#ifdef BRACKENWOLD_USE_MIMALLOC

namespace {

/// mimalloc must outlast a `dlclose` of this library: every thread that used it calls back into it when it ends.
bool KeepAllocatorLoaded() {
    Dl_info allocator{};
    return dladdr(reinterpret_cast<void*>(&mi_free), &allocator) != 0 &&
           dlopen(allocator.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

const bool kAllocatorKept = KeepAllocatorLoaded();

}  // namespace

MatrixStorage AllocateMatrixStorage(size_t bytes) {
    return MatrixStorage(mi_malloc_aligned(bytes, kMatrixAlignment));
}

void MatrixStorage::Free(void* block) {
    mi_free(block);
}

#else

MatrixStorage AllocateMatrixStorage(size_t bytes) {
    return MatrixStorage(std::aligned_alloc(kMatrixAlignment, bytes));
}

void MatrixStorage::Free(void* block) {
    std::free(block);
}

#endif

}  // namespace Brackenwold::Engine::Eigen

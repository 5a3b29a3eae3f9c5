#include "core/matrix_storage.h"

#ifdef BRACKENWOLD_USE_MIMALLOC
#include <dlfcn.h>
#include <mimalloc.h>

#include <atomic>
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

/// The blocks that start apart within a page: smaller ones hold few columns as long as a page.
constexpr size_t kStaggeredBytes = 64 * 1024;
/// The cache lines from the start of one such block to the next within a page: near 0.382 of a page's lines, so that
/// any few consecutive ones lie far apart.
constexpr size_t kStaggerLines = 25;

}  // namespace

MatrixStorage AllocateMatrixStorage(size_t bytes) {
    if (bytes < kStaggeredBytes) {
        return MatrixStorage(mi_malloc_aligned(bytes, kMatrixAlignment));
    }
    // The columns of a batch of 1024 rows are a page apart, so each row of them falls into the same few sets of a
    // core's cache. Matrices that all started at a page boundary would share those sets too, and a block of rows that
    // runs through several of them would evict its own lines. So large ones start at staggered offsets in a page.
    static std::atomic<size_t> blocks = 0;
    const size_t block = blocks.fetch_add(1, std::memory_order_relaxed);
    const size_t offset = block * kStaggerLines % (kPageBytes / kMatrixAlignment) * kMatrixAlignment;
    // The block + (page - offset) is at a page boundary: the block is `offset` bytes past one.
    return MatrixStorage(mi_malloc_aligned_at(bytes, kPageBytes, (kPageBytes - offset) % kPageBytes));
}

void MatrixStorage::Free(void* block) {
    mi_free(block);
}

void* AllocateOperation(size_t bytes) {
    return mi_new(bytes);
}

void FreeOperation(void* block) noexcept {
    mi_free(block);
}

#else

MatrixStorage AllocateMatrixStorage(size_t bytes) {
    return MatrixStorage(std::aligned_alloc(kMatrixAlignment, bytes));
}

void MatrixStorage::Free(void* block) {
    std::free(block);
}

void* AllocateOperation(size_t bytes) {
    return ::operator new(bytes);
}

void FreeOperation(void* block) noexcept {
    ::operator delete(block);
}

#endif

}  // namespace Brackenwold::Engine::Eigen

/*
 * Counts allocations and measures the heap in one of two ways, chosen at build time. Sanitizer
 * builds use the sanitizer's own hook and statistics; other builds replace the global operators
 * new and delete and ask malloc.
 */
#include "support/heap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> allocationCount = 0;

}  // namespace

size_t Brackenwold::Testing::AllocationCount() {
    // Relaxed order is enough, because the counter guards no other data.
    return allocationCount.load(std::memory_order_relaxed);
}

#ifdef BRACKENWOLD_SANITIZED

extern "C" size_t __sanitizer_get_current_allocated_bytes();

extern "C" [[gnu::visibility("default")]] void __sanitizer_malloc_hook(const volatile void* /*block*/,
                                                                       size_t /*size*/) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
}

int64_t Brackenwold::Testing::HeapBytesInUse() {
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
}

bool Brackenwold::Testing::MatricesHaveTheirOwnAllocator() {
    return false;
}

#else

// The default array and nothrow forms call this one, so they are counted too; the forms for
// extended alignment are not.
[[gnu::noinline]] void* operator new(size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    void* block = std::malloc(size);
    return block ? block : throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, size_t /*size*/) noexcept {
    std::free(block);
}

int64_t Brackenwold::Testing::HeapBytesInUse() {
    const struct mallinfo2 heap = mallinfo2();
    // Blocks that malloc maps separately are missing from the first figure, so the second adds
    // them.
    return static_cast<int64_t>(heap.uordblks + heap.hblkhd);
}

bool Brackenwold::Testing::MatricesHaveTheirOwnAllocator() {
    return true;
}

#endif

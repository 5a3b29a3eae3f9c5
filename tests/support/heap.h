#pragma once

#include <cstddef>
#include <cstdint>

// Under AddressSanitizer these see every block. Otherwise they miss matrix storage and a context's operations, which
// have their own allocator.

namespace Brackenwold::Testing {

/// Whether matrix storage comes from the library's own allocator, as it does outside sanitizer builds.
bool MatricesHaveTheirOwnAllocator();

/// The number of allocations that the process has made, on any thread.
size_t AllocationCount();

/// The bytes that the process has allocated and not yet freed.
int64_t HeapBytesInUse();

template <class Work>
size_t AllocationsOf(Work&& work) {
    const size_t before = AllocationCount();
    work();
    return AllocationCount() - before;
}

}  // namespace Brackenwold::Testing

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Brackenwold::Engine::Vulkan {

/// Hands out the halves, quarters and so on of a range, lowest offset first, and merges them again when both
/// neighbours are free. It only does the arithmetic.
class BuddyAllocator {
public:
    /// The smallest block is `size >> order`; `size` is a multiple of it. Memory grows with 2^`order`.
    BuddyAllocator(uint64_t size, uint32_t order);

    /// The offset of the smallest kind of block that holds `size`, or -1 when none is free.
    int64_t Allocate(uint64_t size);
    /// An offset at which no block starts is logged and ignored.
    void Deallocate(uint64_t offset);
    void Reset();

private:
    /// `Full` is split, with nothing free in either half, so that a search need not enter it.
    enum class State : uint8_t { Free, Split, Full, Taken };

    int64_t Allocate(size_t node, uint64_t nodeOffset, uint64_t nodeSize, uint64_t size);
    bool HasRoom(size_t node) const { return nodes_[node] == State::Free || nodes_[node] == State::Split; }

    uint64_t size_;
    /// A complete binary tree: the root is node 1, and the halves of node n are 2n and 2n + 1.
    std::vector<State> nodes_;
};

}  // namespace Brackenwold::Engine::Vulkan

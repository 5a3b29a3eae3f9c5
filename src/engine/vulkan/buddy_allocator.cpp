/*
 * Keeps one state per block in a binary tree, where `Allocate` descends from the root and
 * `Deallocate` finds a block again from its offset alone. Both update the ancestors on their way
 * back up, so a node's state tells whether searching below it can succeed.
 */
#include "engine/vulkan/buddy_allocator.h"

#include <algorithm>

#include "core/report.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

constexpr size_t kRoot = 1;

}  // namespace

BuddyAllocator::BuddyAllocator(uint64_t size, uint32_t order) : size_(size), nodes_(size_t{2} << order, State::Free) {}

int64_t BuddyAllocator::Allocate(uint64_t size) {
    return size <= size_ ? Allocate(kRoot, 0, size_, size) : -1;
}

int64_t BuddyAllocator::Allocate(size_t node, uint64_t nodeOffset, uint64_t nodeSize, uint64_t size) {
    const uint64_t half = nodeSize / 2;
    // With a size of 1024 and order 2 there are 8 entries, and nodes 4 to 7 are leaves. A request
    // for 300 splits the root but takes node 2 whole, as 256 is too small.
    const bool canSplit = 2 * node < nodes_.size() && half >= size;
    if (!HasRoom(node) || (nodes_[node] == State::Split && !canSplit)) {
        return -1;
    }
    if (!canSplit) {
        nodes_[node] = State::Taken;
        return static_cast<int64_t>(nodeOffset);
    }
    int64_t offset = Allocate(2 * node, nodeOffset, half, size);
    if (offset < 0) {
        offset = Allocate(2 * node + 1, nodeOffset + half, half, size);
    }
    nodes_[node] = HasRoom(2 * node) || HasRoom(2 * node + 1) ? State::Split : State::Full;
    return offset;
}

void BuddyAllocator::Deallocate(uint64_t offset) {
    size_t node = kRoot;
    uint64_t within = offset;
    for (uint64_t half = size_ / 2; nodes_[node] == State::Split || nodes_[node] == State::Full; half /= 2) {
        node *= 2;
        if (within >= half) {
            within -= half;
            ++node;
        }
    }
    if (within != 0) {
        ReportError(this) << "Invalid allocation at offset " << offset;
        return;
    }

    nodes_[node] = State::Free;
    for (; node != kRoot; node /= 2) {
        // `node ^ 1` is the other half: 4 and 5 are a pair.
        const bool merges = nodes_[node] == State::Free && nodes_[node ^ 1] == State::Free;
        nodes_[node / 2] = merges ? State::Free : State::Split;
    }
}

void BuddyAllocator::Reset() {
    std::fill(nodes_.begin(), nodes_.end(), State::Free);
}

}  // namespace Brackenwold::Engine::Vulkan

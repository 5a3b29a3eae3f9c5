/*
 * Drives BuddyAllocator and a brute-force model with the same random requests and demands equal
 * results for each allocation, whether an offset or -1. The model's block list chooses what to
 * free, so that test frees only live blocks. The other test passes offsets at which no block
 * starts and checks the logged error and the next allocation.
 */
#include "engine/vulkan/buddy_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "support/log_capture.h"

namespace Brackenwold::Testing {
namespace {

using Engine::Vulkan::BuddyAllocator;

/// The same contract by brute force: the lowest aligned run of free units that is a power of two long.
class Model {
public:
    Model(uint64_t unit, uint32_t order) : unit_(unit), taken_(size_t{1} << order) {}

    int64_t Allocate(uint64_t size) {
        size_t units = 1;
        // With a unit of 256, a size of 300 takes 2 units, and a size of 0 still takes 1.
        while (units * unit_ < size) {
            units *= 2;
        }
        for (size_t first = 0; first + units <= taken_.size(); first += units) {
            if (std::count(&taken_[first], &taken_[first] + units, 1) == 0) {
                std::fill_n(&taken_[first], units, 1);
                Blocks[first * unit_] = units;
                return static_cast<int64_t>(first * unit_);
            }
        }
        return -1;
    }

    // The offset must be a key of Blocks, since extract returns an empty node for any other and
    // mapped() needs a full one.
    void Deallocate(uint64_t offset) { std::fill_n(&taken_[offset / unit_], Blocks.extract(offset).mapped(), 0); }

    /// Lengths in units, by offset.
    std::map<uint64_t, size_t> Blocks;

private:
    uint64_t unit_;
    std::vector<char> taken_;
};

TEST(BuddyAllocator, AgreesWithASimpleModel) {
    const LogCapture log;
    std::mt19937 random(7);
    for (const auto& [unit, order] : {std::pair<uint64_t, uint32_t>{1, 7}, {256, 7}, {10 << 20, 2}, {5ULL << 32, 0}}) {
        BuddyAllocator allocator(unit << order, order);
        Model model(unit, order);
        for (int step = 1; step <= 20000; ++step) {
            if (step % 5000 == 0) {
                allocator.Reset();
                model = Model(unit, order);
            } else if (model.Blocks.empty() || random() % 2 == 0) {
                // The bound goes up to unit << (order + 1), twice the capacity, so some requests
                // are too large and both sides must refuse them.
                const uint64_t size =
                    std::uniform_int_distribution<uint64_t>(0, unit << random() % (order + 2))(random);
                ASSERT_EQ(allocator.Allocate(size), model.Allocate(size)) << size << " in step " << step;
            } else {
                const uint64_t offset = std::next(model.Blocks.begin(), random() % model.Blocks.size())->first;
                allocator.Deallocate(offset);
                model.Deallocate(offset);
            }
        }
    }
    EXPECT_TRUE(log.IsQuiet());
}

TEST(BuddyAllocator, IgnoresAnOffsetAtWhichNoBlockStarts) {
    LogCapture log;
    BuddyAllocator allocator(1024, 2);
    EXPECT_EQ(allocator.Allocate(300), 0);
    for (const uint64_t offset : {256, 1024}) {
        allocator.Deallocate(offset);
        EXPECT_TRUE(
            log.TakeError("BuddyAllocator::Deallocate(#) - Invalid allocation at offset " + std::to_string(offset)));
    }
    // The 300 bytes hold the units at 0 and 256, so 512 is the lowest free offset only if neither
    // call above released anything.
    EXPECT_EQ(allocator.Allocate(100), 512);
}

}  // namespace
}  // namespace Brackenwold::Testing

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Brackenwold::Engine::Vulkan {

class Buffer;
class MemoryBlock;
struct DeviceResources;

/// All memory of a device, in blocks of a few size classes.
///
/// A range is reserved only while one execution graph plans its memory: each plan starts with empty blocks. The
/// buffers of different graphs therefore overlap, and nothing in them outlasts a run.
class MemoryManager {
public:
    explicit MemoryManager(const DeviceResources& device) : device_(device) {}

    /// Gives the buffer a new handle for its current size, since a handle can be bound only once, and a free range.
    /// False, after a log line, leaves it without memory.
    [[nodiscard]] bool Bind(Buffer& buffer);
    /// Offers the buffer's range to the rest of the plan. The buffer stays bound to it.
    static void ReleaseRange(const Buffer& buffer);
    /// Ends a plan: all ranges are free again, and blocks to which no buffer is bound go back to the driver.
    void ResetBlocks();

private:
    /// Null on failure.
    std::shared_ptr<MemoryBlock> CreateBlock(uint32_t memoryTypeIndex, uint64_t neededBytes);

    const DeviceResources& device_;
    /// Smallest first.
    std::vector<std::shared_ptr<MemoryBlock>> blocks_;
};

}  // namespace Brackenwold::Engine::Vulkan

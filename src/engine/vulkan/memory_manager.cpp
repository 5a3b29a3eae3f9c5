#include "engine/vulkan/memory_manager.h"

#include <algorithm>
#include <optional>

#include "engine/vulkan/buddy_allocator.h"
#include "engine/vulkan/buffer.h"
#include "engine/vulkan/vulkan_api.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

struct SizeClass {
    uint64_t BlockSize;
    /// The block holds 2^Order of the largest buffers of its class.
    uint32_t Order;
};

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
constexpr SizeClass kSizeClasses[] = {{32 * kKiB, 7}, {512 * kKiB, 7}, {32 * kMiB, 5}, {40 * kMiB, 2}};

SizeClass SizeClassOf(uint64_t bytes) {
    for (const SizeClass& candidate : kSizeClasses) {
        if (bytes <= candidate.BlockSize >> candidate.Order) {
            return candidate;
        }
    }
    return {bytes, 0};
}

/// Whether blocks of that class are made to measure, for one large buffer.
bool IsDedicated(SizeClass sizeClass) {
    return sizeClass.Order == 0;
}

/// The first allowed type with the best properties for that usage, or else with those that it cannot do without.
std::optional<uint32_t> ChooseMemoryType(const vk::PhysicalDeviceMemoryProperties& memory, uint32_t allowedTypes,
                                         BufferUsage usage) {
    using enum vk::MemoryPropertyFlagBits;
    const vk::MemoryPropertyFlags required =
        usage == BufferUsage::GpuOnly ? vk::MemoryPropertyFlags() : eHostVisible | eHostCoherent;
    vk::MemoryPropertyFlags wanted = required;
    if (usage != BufferUsage::CpuToGpu) {
        wanted |= usage == BufferUsage::GpuOnly ? eDeviceLocal : eHostCached;
    }

    for (const vk::MemoryPropertyFlags flags : {wanted, required}) {
        for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
            if ((allowedTypes >> i & 1) != 0 && (memory.memoryTypes[i].propertyFlags & flags) == flags) {
                return i;
            }
        }
    }
    return std::nullopt;
}

vk::BufferUsageFlags UsageFlagsOf(BufferType type) {
    using enum vk::BufferUsageFlagBits;
    return type == BufferType::Uniform ? eUniformBuffer : eStorageBuffer | eTransferSrc | eTransferDst;
}

}  // namespace

/// One allocation of device memory.
class MemoryBlock {
public:
    MemoryBlock(vk::UniqueDeviceMemory memory, uint32_t typeIndex, SizeClass sizeClass)
        : Memory(std::move(memory)),
          TypeIndex(typeIndex),
          Class(sizeClass),
          Ranges(sizeClass.BlockSize, sizeClass.Order) {}

    /// Where the host sees the block; null on failure. It stays mapped, since every run uses it.
    std::byte* Map(const DeviceResources& device) {
        if (!mapped_) {
            Take(mapped_, device.Handle->mapMemory(*Memory, 0, VK_WHOLE_SIZE, {}, device.Api), typeid(MemoryBlock),
                 "Failed to map memory.");
        }
        return static_cast<std::byte*>(mapped_);
    }

    const vk::UniqueDeviceMemory Memory;
    const uint32_t TypeIndex;
    const SizeClass Class;
    BuddyAllocator Ranges;

private:
    void* mapped_ = nullptr;
};

bool MemoryManager::Bind(Buffer& buffer) {
    const vk::Device device = *device_.Handle;
    const auto allocation = std::make_shared<BufferAllocation>();
    // The block that the buffer leaves stays in the list until the plan ends.
    buffer.ClearAllocation();

    if (const uint32_t limit = device_.Properties.limits.maxStorageBufferRange; buffer.GetSize() > limit) {
        ReportError(this) << "A buffer of " << buffer.GetSize() << " bytes exceeds the device's limit of " << limit;
        return false;
    }
    const vk::BufferCreateInfo info({}, buffer.GetSize(), UsageFlagsOf(buffer.Type()));
    if (!Take(allocation->Handle, device.createBufferUnique(info, nullptr, device_.Api), typeid(MemoryManager),
              "Could not create buffer.")) {
        return false;
    }

    const vk::MemoryRequirements requirements = device.getBufferMemoryRequirements(*allocation->Handle, device_.Api);
    const std::optional<uint32_t> type =
        ChooseMemoryType(device_.MemoryProperties, requirements.memoryTypeBits, buffer.Usage());
    // A range starts at a multiple of its own size, so one that is no smaller than the alignment is aligned.
    const uint64_t needed = std::max(requirements.size, requirements.alignment);
    const bool isLarge = IsDedicated(SizeClassOf(needed));
    const auto reserveIn = [&](const std::shared_ptr<MemoryBlock>& block) {
        // A small buffer would take up the whole of a dedicated block, and keep it once its owner has outgrown it.
        const bool suits = block && block->TypeIndex == type && (isLarge || !IsDedicated(block->Class));
        const int64_t offset = suits ? block->Ranges.Allocate(needed) : -1;
        if (offset >= 0) {
            allocation->Block = block;
            allocation->Offset = static_cast<uint64_t>(offset);
        }
        return offset >= 0;
    };
    if (!type || (std::none_of(blocks_.begin(), blocks_.end(), reserveIn) && !reserveIn(CreateBlock(*type, needed)))) {
        ReportError(this, "TrackBufferAllocation") << "Failed to create memory block";
        return false;
    }

    MemoryBlock& block = *allocation->Block;
    if (!Succeeded(device.bindBufferMemory(*allocation->Handle, *block.Memory, allocation->Offset, device_.Api),
                   typeid(MemoryBlock), "Failed to bind buffer memmory.", "Allocate")) {
        return false;
    }
    std::byte* mapped = nullptr;
    if (buffer.Usage() != BufferUsage::GpuOnly) {
        mapped = block.Map(device_);
        if (!mapped) {
            return false;
        }
        mapped += allocation->Offset;
    }
    buffer.SetAllocation(allocation, mapped);
    return true;
}

std::shared_ptr<MemoryBlock> MemoryManager::CreateBlock(uint32_t memoryTypeIndex, uint64_t neededBytes) {
    const SizeClass sizeClass = SizeClassOf(neededBytes);
    const vk::PhysicalDeviceMemoryProperties& memory = device_.MemoryProperties;
    if (blocks_.size() >= device_.Properties.limits.maxMemoryAllocationCount ||
        sizeClass.BlockSize > memory.memoryHeaps[memory.memoryTypes[memoryTypeIndex].heapIndex].size) {
        return nullptr;
    }
    auto made = device_.Handle->allocateMemoryUnique({sizeClass.BlockSize, memoryTypeIndex}, nullptr, device_.Api);
    if (made.result != vk::Result::eSuccess) {
        return nullptr;
    }

    const auto larger = std::find_if(blocks_.begin(), blocks_.end(),
                                     [&](const auto& block) { return block->Class.BlockSize > sizeClass.BlockSize; });
    return *blocks_.insert(larger, std::make_shared<MemoryBlock>(std::move(made.value), memoryTypeIndex, sizeClass));
}

void MemoryManager::ReleaseRange(const Buffer& buffer) {
    const BufferAllocation& allocation = *buffer.Allocation();
    allocation.Block->Ranges.Deallocate(allocation.Offset);
}

void MemoryManager::ResetBlocks() {
    std::erase_if(blocks_, [](const auto& block) { return block.use_count() == 1; });
    for (const auto& block : blocks_) {
        block->Ranges.Reset();
    }
}

}  // namespace Brackenwold::Engine::Vulkan

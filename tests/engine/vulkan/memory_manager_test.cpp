// Lavapipe has one type of memory that suits everything, so these tests run on an imitation of a graphics card.

#include "engine/vulkan/memory_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "engine/vulkan/buffer.h"
#include "engine/vulkan/vulkan_api.h"

namespace Brackenwold::Testing {
namespace {

using namespace Engine::Vulkan;

// Plays a graphics card to MemoryManager: the constructor fills the device's function table with
// lambdas in place of driver calls, and they report through static members. The manager's choices
// show in boundType, the type of the block last bound to, and in heldBlocks, the number of blocks
// allocated and not yet freed.
class CardMemory : public testing::Test {
protected:
    // The values index memoryTypes and are bit positions in allowedTypes. The order matters:
    // kPlain comes before kLocal, and kCoherent before kCached, so a manager that took the first
    // workable type would fail the tests.
    enum Type : uint32_t { kPlain, kLocal, kNotCoherent, kCoherent, kCached, kTypeCount };
    static constexpr uint64_t kAlignment = 1024;

    CardMemory() {
        allowedTypes = ~0U;
        heldBlocks = 0;
        using enum vk::MemoryPropertyFlagBits;
        auto& memory = device_.MemoryProperties;
        memory.memoryTypeCount = kTypeCount;
        memory.memoryTypes[kLocal].propertyFlags = eDeviceLocal;
        memory.memoryTypes[kNotCoherent].propertyFlags = eHostVisible | eHostCached;
        memory.memoryTypes[kCoherent].propertyFlags = eHostVisible | eHostCoherent;
        memory.memoryTypes[kCached].propertyFlags = eHostVisible | eHostCoherent | eHostCached;
        memory.memoryHeaps[0].size = UINT32_MAX;
        device_.Properties.limits.maxStorageBufferRange = UINT32_MAX;
        device_.Properties.limits.maxMemoryAllocationCount = 4096;

        // A buffer's handle is its size, and a block's is one more than its type.
        auto& api = device_.Api;
        api.vkCreateBuffer = [](auto, auto info, auto, VkBuffer* made) {
            *made = std::bit_cast<VkBuffer>(info->size);
            return VK_SUCCESS;
        };
        api.vkDestroyBuffer = [](auto, auto, auto) {};
        api.vkGetBufferMemoryRequirements = [](auto, VkBuffer buffer, VkMemoryRequirements* requirements) {
            *requirements = {std::bit_cast<uint64_t>(buffer), kAlignment, allowedTypes};
        };
        // Without the added one, a block of type kPlain would get the null handle.
        api.vkAllocateMemory = [](auto, auto info, auto, VkDeviceMemory* made) {
            ++heldBlocks;
            *made = std::bit_cast<VkDeviceMemory>(uint64_t{info->memoryTypeIndex} + 1);
            return VK_SUCCESS;
        };
        api.vkFreeMemory = [](auto, auto, auto) { --heldBlocks; };
        api.vkBindBufferMemory = [](auto, auto, VkDeviceMemory block, VkDeviceSize offset) {
            boundType = std::bit_cast<uint64_t>(block) - 1;
            EXPECT_EQ(offset % kAlignment, 0U);
            return VK_SUCCESS;
        };
        // All mapped blocks share this one array, as the tests never look at its contents.
        api.vkMapMemory = [](auto, auto, auto, auto, auto, void** mapped) {
            static std::array<std::byte, 32 * 1024> smallestBlock;
            *mapped = smallestBlock.data();
            return VK_SUCCESS;
        };
        // Buffers and blocks are released through their device, which must therefore be one.
        api.vkDestroyDevice = [](auto, auto) {};
        // The handle is 1 because a UniqueDevice that holds null owns nothing.
        device_.Handle = vk::UniqueDevice(vk::Device(reinterpret_cast<VkDevice>(uintptr_t{1})), {nullptr, api});
    }

    // Static because a lambda that becomes a plain function pointer cannot capture. The
    // constructor resets allowedTypes and heldBlocks for each test; boundType is set by a bind
    // before it is read.
    static inline uint32_t allowedTypes;
    static inline uint64_t boundType;
    static inline int heldBlocks;

private:
    DeviceResources device_;

protected:
    // Declared after device_, from which it is built, and so destroyed before it.
    MemoryManager manager{device_};
};

TEST_F(CardMemory, EachUsageGetsTheBestTypeThatItCanWorkWith) {
    using enum BufferUsage;
    const struct {
        BufferUsage Usage;
        // A mask of type bits that the buffer's requirements leave out. Without kCached,
        // kNotCoherent is the only cached type left, yet kCoherent must win.
        uint32_t Forbidden;
        Type Expected;
    } cases[] = {{GpuOnly, 0, kLocal},
                 {CpuToGpu, 0, kCoherent},
                 {GpuToCpu, 0, kCached},
                 {GpuOnly, 1 << kLocal, kPlain},
                 {GpuToCpu, 1 << kCached, kCoherent}};
    for (const auto& test : cases) {
        allowedTypes = ~test.Forbidden;
        for (int i = 0; i < 2; ++i) {  // The second lies behind the first, which is smaller than the alignment.
            Buffer buffer(test.Usage);
            buffer.SetShape({1, 1});
            ASSERT_TRUE(manager.Bind(buffer));
            EXPECT_EQ(boundType, test.Expected);
        }
    }
}

TEST_F(CardMemory, SmallBuffersDoNotKeepTheBlocksThatALargeOneOutgrows) {
    Buffer batch(BufferUsage::GpuOnly);
    Buffer weights[] = {Buffer(BufferUsage::GpuOnly), Buffer(BufferUsage::GpuOnly), Buffer(BufferUsage::GpuOnly)};
    // With four-byte floats, batch starts at 20480000 bytes and grows by 409600 a round, while
    // each layer stays at 16384.
    for (const int rows : {5000, 5100, 5200, 5300}) {
        for (Buffer& layer : weights) {
            layer.SetShape({64, 64});
            ASSERT_TRUE(manager.Bind(layer));
        }
        batch.SetShape({rows, 1024});
        ASSERT_TRUE(manager.Bind(batch));
        manager.ResetBlocks();
        // One block for the layers together and one for batch. A layer placed in batch's block
        // would keep that block alive after batch has moved on, and the count would rise.
        EXPECT_EQ(heldBlocks, 2) << rows << " rows";
    }
}

}  // namespace
}  // namespace Brackenwold::Testing

/*
 * Turns layers of kernel commands into Vulkan command buffers that can be submitted again and
 * again. `Record` walks the layers pass by pass, with a barrier after each pass, and opens a
 * further buffer when enough work has gathered. The last buffer in the list is the one being
 * recorded. `Submit` sends them in that order to one queue and waits until the device is idle, so
 * a barrier also covers kernels in earlier buffers.
 */
#include "engine/vulkan/command_list.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "engine/vulkan/device.h"
#include "engine/vulkan/kernel_definition.h"
#include "engine/vulkan/kernel_instance.h"
#include "engine/vulkan/kernel_pipeline.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

using Stage = vk::PipelineStageFlagBits;
using Access = vk::AccessFlagBits;

// Kernels may dispatch, copy or fill, so a barrier between them has to cover both shader and
// transfer work.
constexpr vk::PipelineStageFlags kKernelStages = Stage::eComputeShader | Stage::eTransfer;
constexpr vk::AccessFlags kKernelWrites = Access::eShaderWrite | Access::eTransferWrite;
constexpr vk::AccessFlags kKernelReads = Access::eShaderRead | Access::eUniformRead | Access::eTransferRead;

vk::Buffer HandleOf(const Buffer* buffer) {
    // The buffer must already be bound to memory.
    return *buffer->Allocation()->Handle;
}

}  // namespace

struct CommandList::CommandBuffers {
    const DeviceResources& Resources;
    std::vector<vk::UniqueCommandBuffer> All;

    vk::CommandBuffer Current() const { return *All.back(); }

    /// Makes those accesses wait for all kernels so far. Writes wait too, because buffers share memory.
    void Barrier(vk::PipelineStageFlags stages, vk::AccessFlags accesses) const {
        // Earlier reads are not listed: the stage masks alone make a later write wait for them,
        // and only writes have data to make visible.
        const vk::MemoryBarrier barrier(kKernelWrites, accesses);
        Current().pipelineBarrier(kKernelStages, stages, {}, barrier, {}, {}, Resources.Api);
    }
};

CommandList::CommandList(Device& device)
    : device_(device), buffers_(std::make_unique<CommandBuffers>(CommandBuffers{device.Resources(), {}})) {}

CommandList::~CommandList() = default;

bool CommandList::Record(std::span<const KernelLayer> layers, std::span<const CopyCommand> readBacks,
                         int64_t workLimit) {
    // This frees the old command buffers, which Vulkan allows only when none is still executing;
    // the wait in `Submit` sees to that. It also leaves `StartNewBuffer` nothing to end.
    buffers_->All.clear();
    if (!StartNewBuffer()) {
        return false;
    }
    int64_t work = 0;
    for (const KernelLayer& layer : layers) {
        if (!RecordKernels(layer, work, workLimit)) {
            return false;
        }
    }
    // The copies need no barrier ahead of them, as the one that closes the last pass covers
    // transfer reads.
    for (const CopyCommand& copy : readBacks) {
        RecordCommand(copy);
    }
    // Waiting for the device does not by itself make its writes visible to the host; this barrier
    // does.
    buffers_->Barrier(Stage::eHost, Access::eHostRead | Access::eHostWrite);
    return EndBuffer();
}

bool CommandList::StartNewBuffer() {
    if (!EndBuffer()) {
        return false;
    }
    const DeviceResources& device = buffers_->Resources;
    const vk::CommandBufferAllocateInfo info(*device.CommandPool, vk::CommandBufferLevel::ePrimary, 1);
    std::vector<vk::UniqueCommandBuffer> made;
    if (!Take(made, device.Handle->allocateCommandBuffersUnique(info, device.Api), typeid(CommandList),
              "Could not allocate command buffers.")) {
        return false;
    }
    buffers_->All.push_back(std::move(made.front()));
    return Succeeded(buffers_->Current().begin(vk::CommandBufferBeginInfo(), device.Api), typeid(CommandList),
                     "Failed to begin command buffer recording.");
}

bool CommandList::EndBuffer() {
    return buffers_->All.empty() || Succeeded(buffers_->Current().end(buffers_->Resources.Api), typeid(CommandList),
                                              "Failed to end command buffer recording.");
}

// Runs the first pass of all kernels, then the second, and so on. Kernels with 1 and 3 passes need
// three barriers this way. Commands of the same pass may overlap on the device, so none may depend
// on another. `work` carries over from layer to layer.
bool CommandList::RecordKernels(const KernelLayer& kernels, int64_t& work, int64_t workLimit) {
    int32_t passCount = 0;
    for (const KernelInstance* kernel : kernels) {
        passCount = std::max(passCount, kernel->PassCount());
    }

    for (int32_t pass = 0; pass < passCount; ++pass) {
        for (const KernelInstance* kernel : kernels) {
            for (const KernelCommand& command : kernel->Commands()) {
                if (command.Pass != pass) {
                    continue;
                }
                if (!std::visit([this](const auto& action) { return RecordCommand(action); }, command.Action)) {
                    return false;
                }
                work += command.Work;
            }
            // Tested between kernels, so a kernel's commands of one pass stay in one buffer, which
            // may exceed the limit. With a limit of 100 and kernels of 60 each, the second brings
            // it to 120 and the third starts a new buffer.
            if (work > workLimit) {
                work = 0;
                if (!StartNewBuffer()) {
                    return false;
                }
            }
        }
        // When a new buffer has just begun, this barrier lands there and still covers the kernels
        // before it.
        buffers_->Barrier(kKernelStages, kKernelReads | kKernelWrites);
    }
    return true;
}

bool CommandList::RecordCommand(const DispatchCommand& command) {
    const DeviceResources& device = buffers_->Resources;
    const auto& limit = device.Properties.limits.maxComputeWorkGroupCount;
    const bool fits = command.GroupsX <= limit[0] && command.GroupsY <= limit[1];
    if (!fits && !device.DispatchBase) {
        ReportError(this) << "A dispatch of " << command.GroupsX << " x " << command.GroupsY
                          << " work groups exceeds the device's limit of " << limit[0] << " x " << limit[1];
        return false;
    }

    // The set is written before it is bound, because changing it afterwards would invalidate the
    // command buffer.
    const vk::DescriptorSet set = command.DescriptorSet->GetDescriptorSet();
    constexpr size_t kMaxBindings = std::tuple_size_v<decltype(command.Bindings)>;
    // `writes` points into this array, so it must live until `updateDescriptorSets` returns.
    std::array<vk::DescriptorBufferInfo, kMaxBindings> ranges;
    std::array<vk::WriteDescriptorSet, kMaxBindings> writes;
    uint32_t count = 0;
    // The first null ends the list, and the index is the binding number, so there can be no gaps.
    for (; count < kMaxBindings && command.Bindings[count]; ++count) {
        const Buffer* buffer = command.Bindings[count];
        const auto type = buffer->Type() == BufferType::Uniform ? vk::DescriptorType::eUniformBuffer
                                                                : vk::DescriptorType::eStorageBuffer;
        ranges[count] = vk::DescriptorBufferInfo(HandleOf(buffer), 0, VK_WHOLE_SIZE);
        writes[count] = vk::WriteDescriptorSet(set, count, 0, 1, type, nullptr, &ranges[count]);
    }
    device.Handle->updateDescriptorSets(count, writes.data(), 0, nullptr, device.Api);

    const KernelPipeline& pipeline = command.Definition->Pipeline();
    const vk::CommandBuffer buffer = buffers_->Current();
    buffer.bindPipeline(vk::PipelineBindPoint::eCompute, *pipeline.Handle, device.Api);
    buffer.bindDescriptorSets(vk::PipelineBindPoint::eCompute, *pipeline.Layout, 0, set, {}, device.Api);
    if (fits) {
        buffer.dispatch(command.GroupsX, command.GroupsY, 1, device.Api);
        return true;
    }

    // In pieces that each fit, every one starting at its first work group, so the shaders see the ids of the whole.
    // Like the work groups of one dispatch, the pieces need no barrier between them: none reads what another writes.
    for (uint32_t y = 0; y < command.GroupsY; y += limit[1]) {
        // With a limit of 65535, 100000 groups become one piece of 65535 from 0 and one of 34465
        // from 65535.
        for (uint32_t x = 0; x < command.GroupsX; x += limit[0]) {
            buffer.dispatchBase(x, y, 0, std::min(limit[0], command.GroupsX - x),
                                std::min(limit[1], command.GroupsY - y), 1, device.Api);
        }
    }
    return true;
}

bool CommandList::RecordCommand(const CopyCommand& command) {
    const vk::BufferCopy region(command.SourceOffset, command.DestinationOffset, command.Size);
    buffers_->Current().copyBuffer(HandleOf(command.Source), HandleOf(command.Destination), region,
                                   buffers_->Resources.Api);
    return true;
}

bool CommandList::RecordCommand(const FillCommand& command) {
    // Vulkan fills with a 32-bit word, so the value's bits are passed unchanged.
    buffers_->Current().fillBuffer(HandleOf(command.Destination), 0, command.Size,
                                   std::bit_cast<uint32_t>(command.Value), buffers_->Resources.Api);
    return true;
}

bool CommandList::Submit() {
    const DeviceResources& device = buffers_->Resources;
    // The default argument is evaluated at the call, so an error carries the line of the step that
    // failed.
    const auto succeeded = [this](vk::Result result, const char* message, int line = __builtin_LINE()) {
        // The context reports a loss, and usually recovers from it.
        if (result == vk::Result::eErrorDeviceLost) {
            device_.MarkLost();
            return false;
        }
        return Succeeded(result, typeid(CommandList), message, {"Submit", line});
    };

    // Stops at the first failure, since later buffers would work on results that were never
    // computed.
    const bool submitted = std::all_of(buffers_->All.begin(), buffers_->All.end(), [&](const auto& buffer) {
        const vk::SubmitInfo info(0, nullptr, nullptr, 1, &*buffer);
        return succeeded(device.Queue.submit(1, &info, {}, device.Api), "Failed to submit command buffer.");
    });
    // Whatever was submitted uses the buffers until it ends, so the wait is due after a failure too.
    if (!succeeded(device.Handle->waitIdle(device.Api), "Failed to wait for the device.")) {
        device_.MarkLost();  // Nobody can tell any more when its buffers are free to use.
        return false;
    }
    return submitted;
}

}  // namespace Brackenwold::Engine::Vulkan

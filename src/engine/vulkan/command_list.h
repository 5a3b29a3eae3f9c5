#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/vulkan/kernel_command.h"
#include "engine/vulkan/memory_graph.h"

namespace Brackenwold::Engine::Vulkan {

class Device;

/// The command buffers of one execution graph, recorded once and submitted for every run. It must be gone before the
/// device's resources are.
class CommandList {
public:
    explicit CommandList(Device& device);
    ~CommandList();

    /// Replaces the recording: the layers in order, then the copies that bring the results to the host. A new command
    /// buffer starts whenever the work in one passes `workLimit`. After a failure the list must not be submitted.
    [[nodiscard]] bool Record(std::span<const KernelLayer> layers, std::span<const CopyCommand> readBacks,
                              int64_t workLimit);
    /// Runs the recording and waits for it. On failure the results are not to be read, and the device may be lost.
    [[nodiscard]] bool Submit();

private:
    struct CommandBuffers;

    bool StartNewBuffer();
    bool EndBuffer();
    bool RecordKernels(const KernelLayer& kernels, int64_t& work, int64_t workLimit);
    bool RecordCommand(const DispatchCommand& command);
    bool RecordCommand(const CopyCommand& command);
    bool RecordCommand(const FillCommand& command);

    Device& device_;
    std::unique_ptr<CommandBuffers> buffers_;
};

}  // namespace Brackenwold::Engine::Vulkan

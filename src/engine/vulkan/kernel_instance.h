#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/object.h"
#include "core/report.h"
#include "engine/vulkan/buffer.h"
#include "engine/vulkan/kernel_command.h"
#include "engine/vulkan/kernel_connection.h"

namespace Brackenwold::Engine::Vulkan {

/// What an update asks of the execution graph before the next run.
enum UpdateFlags : uint32_t {
    /// The kernel made or dropped buffers: plan the memory and record again.
    kBuffersChanged = 1,
    /// A buffer outgrew its memory: likewise.
    kBuffersGrew = 2,
    kUpdateFailed = 4,
    /// Record again.
    kCommandsChanged = 8,
};

/// One use of a kernel in an execution graph. It owns its buffers and, before each run, works out their shapes and
/// the commands that fill them. It never calls Vulkan itself.
class KernelInstance : public Implements<KernelInstance, Object> {
public:
    static constexpr int32_t kNoLayer = -1;

    /// Takes what the kernel needs of the device. Called once, before anything else.
    [[nodiscard]] virtual bool Initialize() { return true; }
    /// Follows the current shapes of the kernel's connections, whose producers must have been updated. Gives
    /// `UpdateFlags`.
    uint32_t Update();

    /// The connections whose producers must run first.
    std::span<const KernelConnection> Inputs() const { return inputs_; }
    Buffer& GetOutput(int32_t index) const { return *outputs_.at(static_cast<size_t>(index)); }
    /// Every buffer that the kernel owns.
    std::span<const std::unique_ptr<Buffer>> Buffers() const { return buffers_; }
    /// In pass order, as of the last good update.
    std::span<const KernelCommand> Commands() const { return commands_; }
    int32_t PassCount() const { return commands_.empty() ? 0 : commands_.back().Pass + 1; }

    /// The length of the longest path from this kernel to a result, or `kNoLayer` when no result depends on it.
    int32_t LayerNumber = kNoLayer;

protected:
    KernelInstance() = default;

    /// Sets the shapes of the kernel's buffers and adds its commands, or logs why it cannot run.
    virtual bool Plan() = 0;

    void AddInput(KernelConnection connection) { inputs_.push_back(connection); }
    Buffer& CreateOutputBuffer(BufferUsage usage = BufferUsage::GpuOnly);
    void UseInputAsOutput(KernelConnection connection) { outputs_.push_back(&connection.GetBuffer()); }
    /// A matrix that only this kernel sees.
    Buffer& CreateScratchBuffer();
    Buffer& CreateUniformBuffer(std::span<const uint32_t> block);
    /// For scratch and uniform buffers.
    void ReleaseBuffer(const Buffer& buffer);

    /// Gives the output that shape, or logs that it is empty or too large.
    static bool SetOutputShape(Buffer& output, MatrixShape shape, const std::type_info* reporter, SourceLocation where);

    /// `command` over every element of `shape`, padding included.
    void AddDispatch(DispatchCommand command, MatrixShape shape, int32_t pass = 0, int64_t workFactor = 1);
    void AddCopy(const CopyCommand& command, int32_t pass = 0);
    void AddFill(const Buffer& destination, float value);
    static int64_t WorkGroupCount(MatrixShape shape);

private:
    Buffer& Own(std::unique_ptr<Buffer> buffer);

    std::vector<KernelConnection> inputs_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::vector<Buffer*> outputs_;
    std::vector<KernelCommand> commands_;
    std::vector<KernelCommand> planned_;
    bool buffersChanged_ = false;
};

}  // namespace Brackenwold::Engine::Vulkan

/*
 * Turns the current connection shapes into a list of GPU commands and reports what changed since
 * the last good update. Update runs the derived kernel's Plan, which shapes buffers and appends
 * dispatches, copies and fills to planned_; that list replaces commands_ only when it differs.
 * Making or releasing a buffer, even outside an update, raises buffersChanged_, which the next
 * successful update reports and clears.
 */
#include "engine/vulkan/kernel_instance.h"

#include <algorithm>
#include <utility>

namespace Brackenwold::Engine::Vulkan {
namespace {

/// A transfer of this many bytes counts as much work as one work group.
constexpr uint64_t kBytesPerWorkUnit = 128;

// Padding comes first and kLocalSize equals the padding, so the division leaves no remainder.
uint32_t GroupsAlong(int32_t extent) {
    return static_cast<uint32_t>(Eigen::PadMatrixExtent(extent) / kLocalSize);
}

}  // namespace

Buffer& KernelConnection::GetBuffer() const {
    return Kernel->GetOutput(Index);
}

MatrixShape KernelConnection::GetShape() const {
    return Kernel ? GetBuffer().Shape() : MatrixShape{};
}

uint32_t KernelInstance::Update() {
    planned_.clear();
    if (!Plan()) {
        // commands_ still holds the last good plan here, and buffersChanged_ stays raised for the
        // next update that succeeds.
        return kUpdateFailed;
    }

    uint32_t flags = 0;
    // Asked after Plan, because Plan sets the shapes that decide whether a buffer still fits.
    if (std::any_of(buffers_.begin(), buffers_.end(), [](const auto& buffer) { return buffer->NeedsReallocation(); })) {
        flags |= kBuffersGrew;
    }
    if (planned_ != commands_) {
        commands_ = planned_;
        flags |= kCommandsChanged;
    }
    // The exchange reports new or dropped buffers once; with growth and new commands as well, the
    // result is 2 | 8 | 1 = 11.
    return std::exchange(buffersChanged_, false) ? flags | kBuffersChanged : flags;
}

Buffer& KernelInstance::Own(std::unique_ptr<Buffer> buffer) {
    buffersChanged_ = true;
    // The vector may move its pointers as it grows, but the buffers stay put, so references given
    // out remain valid.
    return *buffers_.emplace_back(std::move(buffer));
}

Buffer& KernelInstance::CreateOutputBuffer(BufferUsage usage) {
    return *outputs_.emplace_back(&Own(std::make_unique<Buffer>(usage)));
}

Buffer& KernelInstance::CreateScratchBuffer() {
    return Own(std::make_unique<Buffer>(BufferUsage::GpuOnly));
}

Buffer& KernelInstance::CreateUniformBuffer(std::span<const uint32_t> block) {
    return Own(std::make_unique<Buffer>(block.data(), block.size_bytes()));
}

// Not for outputs: outputs_ would keep a dangling pointer.
void KernelInstance::ReleaseBuffer(const Buffer& buffer) {
    buffersChanged_ = true;
    std::erase_if(buffers_, [&](const auto& owned) { return owned.get() == &buffer; });
}

bool KernelInstance::SetOutputShape(Buffer& output, MatrixShape shape, const std::type_info* reporter,
                                    SourceLocation where) {
    if (shape.ElementCount() == 0 || !Eigen::IsValidMatrixSize(shape.Rows, shape.Columns)) {
        Report(LogLevel::Error, reporter, where) << "Invalid output shape " << shape;
        return false;
    }
    output.SetShape(shape);
    return true;
}

int64_t KernelInstance::WorkGroupCount(MatrixShape shape) {
    // Widened before multiplying, so the product is computed in 64 bits.
    return int64_t{GroupsAlong(shape.Columns)} * GroupsAlong(shape.Rows);
}

void KernelInstance::AddDispatch(DispatchCommand command, MatrixShape shape, int32_t pass, int64_t workFactor) {
    command.GroupsX = GroupsAlong(shape.Columns);
    command.GroupsY = GroupsAlong(shape.Rows);
    planned_.push_back({command, pass, WorkGroupCount(shape) * workFactor});
}

void KernelInstance::AddCopy(const CopyCommand& command, int32_t pass) {
    // The division rounds down: 1000 bytes count as 7 units, and fewer than 128 as none.
    planned_.push_back({command, pass, static_cast<int64_t>(command.Size / kBytesPerWorkUnit)});
}

// Fills go in pass 0, so add them before commands of later passes; PassCount reads only the last
// command.
void KernelInstance::AddFill(const Buffer& destination, float value) {
    const uint64_t size = destination.GetSize();
    planned_.push_back({FillCommand{&destination, size, value}, 0, static_cast<int64_t>(size / kBytesPerWorkUnit)});
}

}  // namespace Brackenwold::Engine::Vulkan

/*
 * Tracks how many bytes a device matrix needs against what it was bound with, and copies through
 * the host mapping only while the binding is large enough.
 */
#include "engine/vulkan/buffer.h"

#include <cstring>
#include <utility>

#include "core/report.h"

namespace Brackenwold::Engine::Vulkan {

void Buffer::SetShape(MatrixShape shape) {
    shape_ = shape;
    size_ = ColumnBytes(shape) * static_cast<uint64_t>(Eigen::PadMatrixExtent(shape.Columns));
}

void Buffer::SetAllocation(std::shared_ptr<const BufferAllocation> allocation, std::byte* mapped) {
    allocation_ = std::move(allocation);
    // Records the size at binding, not the allocation's own, so growing past it later calls for a
    // new binding.
    capacity_ = allocation_ ? size_ : 0;
    mapped_ = mapped;
}

bool Buffer::WriteData() {
    if (!mapped_ || !data_ || NeedsReallocation()) {
        ReportError(this) << "Invalid state";
        return false;
    }
    std::memcpy(mapped_, data_, size_);
    return true;
}

bool Buffer::ReadData(FloatMatrix& out) const {
    if (!mapped_ || NeedsReallocation()) {
        ReportError(this) << "Invalid state";
        return false;
    }
    if (!out.Resize(shape_)) {
        return false;
    }
    std::memcpy(out.Data(), mapped_, size_);
    return true;
}

}  // namespace Brackenwold::Engine::Vulkan

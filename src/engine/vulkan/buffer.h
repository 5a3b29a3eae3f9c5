#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/matrix.h"

namespace Brackenwold::Engine::Vulkan {

struct BufferAllocation;

enum class BufferUsage : uint8_t { CpuToGpu, GpuOnly, GpuToCpu };
enum class BufferType : uint8_t { Storage, Uniform };

/// The bytes from the start of one column of a matrix to the start of the next.
constexpr uint64_t ColumnBytes(MatrixShape shape) {
    return static_cast<uint64_t>(Eigen::PadMatrixExtent(shape.Rows)) * sizeof(float);
}

/// A matrix on the device, laid out byte for byte like a `FloatMatrix`, or a parameter block. It has no memory until
/// the memory manager binds it.
class Buffer {
public:
    /// A matrix, 0 x 0 for now.
    explicit Buffer(BufferUsage usage) : usage_(usage) {}
    /// A parameter block, uploaded from `data`.
    Buffer(const void* data, uint64_t size)
        : usage_(BufferUsage::CpuToGpu), type_(BufferType::Uniform), size_(size), data_(data) {}
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    BufferUsage Usage() const { return usage_; }
    BufferType Type() const { return type_; }
    MatrixShape Shape() const { return shape_; }
    void SetShape(MatrixShape shape);
    /// In bytes, padding included.
    uint64_t GetSize() const { return size_; }

    /// A buffer that shrinks keeps its memory.
    bool NeedsReallocation() const { return capacity_ < size_; }
    const BufferAllocation* Allocation() const { return allocation_.get(); }
    /// `mapped` is where the host sees the memory, if it needs to.
    void SetAllocation(std::shared_ptr<const BufferAllocation> allocation, std::byte* mapped);
    void ClearAllocation() { SetAllocation(nullptr, nullptr); }

    /// `data` must hold `GetSize()` bytes until the next `WriteData`.
    void SetData(const void* data) { data_ = data; }
    [[nodiscard]] bool WriteData();
    [[nodiscard]] bool ReadData(FloatMatrix& out) const;

private:
    const BufferUsage usage_;
    const BufferType type_ = BufferType::Storage;
    MatrixShape shape_;
    uint64_t size_ = 0;
    const void* data_ = nullptr;

    std::shared_ptr<const BufferAllocation> allocation_;
    uint64_t capacity_ = 0;
    std::byte* mapped_ = nullptr;
};

}  // namespace Brackenwold::Engine::Vulkan

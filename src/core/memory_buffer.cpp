/*
 * Keeps a growing block of bytes that is written at its end and read from a separate position.
 * Counts and sizes found in the data are checked against the bytes left before memory is sized by
 * them. A failure is logged and kept in `status_`, so a caller can run several steps and check
 * once; resetting the read position or beginning an outermost record clears it.
 */
#include "core/memory_buffer.h"

#include <cstring>
#include <functional>
#include <utility>

#include "core/exception_barrier.h"

namespace Brackenwold {
namespace {

/// The element order that matrices are written in. Any positive one is read column by column, others row by row.
constexpr int32_t kColumnOrder = 1;

// A product that wrapped round could look small enough to fit; the largest value never fits in
// what remains.
uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

}  // namespace

// Until a position is set, `Remaining` is 0 and reading even one byte fails.
void MemoryBuffer::ResetReadPosition() {
    readPosition_ = 0;
    status_ = ResultCode::Success;
}

// If the check or the allocation fails, the old content and read position stay as they were.
void MemoryBuffer::SetData(const void* data, uint64_t count) {
    if (!CheckBlock(data, count)) {
        return;
    }
    Guard([&] {
        const auto* bytes = static_cast<const uint8_t*>(data);
        content_ = std::vector<uint8_t>(bytes, bytes + count);  // Not in place: `data` may be our own content.
        ResetReadPosition();
    });
}

void MemoryBuffer::ReadBuffer(void* target, uint64_t count) {
    // Zero bytes need neither a target nor a read position. Past this line the position is set,
    // since `Remaining` was above 0.
    if (count == 0 || !CheckBlock(target, count) || EndOfStream(count)) {
        return;
    }
    std::memmove(target, content_.data() + *readPosition_, count);
    *readPosition_ += count;
}

void MemoryBuffer::WriteBytes(const void* source, uint64_t size) {
    // For a source 4 bytes into our own content of 10, this copies from offset 4 of the resized
    // block to offset 10. `std::less` also orders pointers into unrelated blocks, which `<` does
    // not promise.
    const auto append = [&] {
        const auto* bytes = static_cast<const uint8_t*>(source);
        const size_t end = content_.size();
        // Growing moves the content, and with it a source that lies inside.
        const bool isOwn = !std::less()(bytes, GetData()) && std::less()(bytes, GetData() + end);
        const ptrdiff_t ownOffset = isOwn ? bytes - GetData() : 0;
        content_.resize(end + size);
        std::memmove(content_.data() + end, isOwn ? GetData() + ownOffset : bytes, size);
        return true;
    };
    if (size > 0 && !(CheckBlock(source, size, "WriteBuffer") && Guard(append))) {
        status_ = ResultCode::SaveFailed;
    }
}

// A count of 1000 items of at least 4 bytes needs 4000, so with 100 left this returns 0 and sets
// `EndOfStream`. Since 0 is also a valid count, callers tell the two apart with `Failed`.
size_t MemoryBuffer::ReadCount(uint64_t minItemSize) {
    const int32_t count = ReadInt();
    return CheckCount(count, minItemSize) ? static_cast<size_t>(count) : 0;
}

// A negative count is turned into a size that cannot fit. An earlier failure also fails the check,
// since the count itself may be unread.
bool MemoryBuffer::CheckCount(int64_t count, uint64_t minItemSize) {
    return !Failed() && !EndOfStream(count < 0 ? UINT64_MAX : SaturatingProduct(count, minItemSize));
}

bool MemoryBuffer::ReadStdString(std::string& text) {
    const size_t length = ReadCount(1);
    if (Failed()) {
        return false;
    }
    text.resize(length);
    ReadBuffer(text.data(), length);
    return true;
}

void MemoryBuffer::WriteStdString(std::string_view text) {
    WriteCount(text.size());
    WriteBytes(text.data(), text.size());
}

bool MemoryBuffer::ReadMatrix(FloatMatrix& matrix) {
    const int32_t order = ReadInt();
    const int64_t rows = ReadInt64();
    const int64_t columns = ReadInt64();
    const bool isValid = Engine::Eigen::IsValidMatrixSize(rows, columns);
    // The product is taken only for a valid size; -1 makes any other fail the check.
    if (!CheckCount(isValid ? rows * columns : -1, sizeof(float))) {
        return false;
    }
    if (!matrix.Resize(rows, columns)) {
        status_ = ResultCode::InvalidData;
        return false;
    }
    if (matrix.IsEmpty()) {
        return true;
    }
    if (order >= kColumnOrder) {
        // Column by column, because padding can separate the columns in memory.
        for (int32_t column = 0; column < columns; ++column) {
            ReadBuffer(matrix.Column(column), rows * sizeof(float));
        }
    } else {
        for (int32_t row = 0; row < rows; ++row) {
            for (int32_t column = 0; column < columns; ++column) {
                matrix(row, column) = ReadFloat();
            }
        }
    }
    return true;
}

void MemoryBuffer::WriteMatrix(const FloatMatrix& matrix) {
    WriteInt(kColumnOrder);
    WriteInt64(matrix.Rows());
    WriteInt64(matrix.Columns());
    // Leaves the padding out: a 3 x 2 matrix gives two writes of 12 bytes.
    for (int32_t column = 0; column < matrix.Columns() && !matrix.IsEmpty(); ++column) {
        WriteBytes(matrix.Column(column), matrix.Rows() * sizeof(float));
    }
}

bool MemoryBuffer::EndOfStream(uint64_t size) {
    if (size <= Remaining()) {
        return false;
    }
    Report(LogLevel::Error) << "EndOfStream - [Size Requested: " << size << "] [Length Remaining: " << Remaining()
                            << "]";
    status_ = ResultCode::EndOfStream;
    return true;
}

// A position beyond the content counts as nothing left, where a plain subtraction would wrap
// round.
uint64_t MemoryBuffer::Remaining() const {
    return readPosition_ && *readPosition_ < content_.size() ? content_.size() - *readPosition_ : 0;
}

void MemoryBuffer::BeginRecord() {
    // A nested record keeps the status, so that a failure earlier in the outer one is not lost.
    if (recordDepth_++ == 0) {
        status_ = ResultCode::Success;
    }
}

bool MemoryBuffer::CheckBlock(const void* data, uint64_t count, SourceLocation where) const {
    // Subtracting avoids the overflow that adding `count` to the size could cause. The count is
    // logged as signed, so a negative one from a caller shows as such.
    if (count > content_.max_size() - content_.size()) {
        ReportError(this, where) << "Invalid count " << static_cast<int64_t>(count);
        return false;
    }
    if (!data && count > 0) {
        ReportError(this, where) << "Invalid data";
        return false;
    }
    return true;
}

}  // namespace Brackenwold

#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "brackenwold/memory_buffer.h"
#include "brackenwold/resource.h"
#include "core/matrix.h"
#include "core/object.h"
#include "core/report.h"

namespace Brackenwold {

static_assert(std::endian::native == std::endian::little, "values are copied to and from the stream as they are");

/// The byte stream, with the records that serializers share.
///
/// A failed read sets the status, which stays set, so a serializer reads a run of fields and asks once. The record
/// readers check a stored size against the bytes that remain before they allocate; when they fail they return false
/// and leave their destination untouched.
class MemoryBuffer final : public Implements<MemoryBuffer, Object, IMemoryBuffer> {
public:
    void ResetReadPosition() override;
    void ClearData() override { content_.clear(); }
    void SetData(const void* data, uint64_t count) override;
    const uint8_t* GetData() const override { return content_.data(); }
    uint64_t GetCount() const override { return content_.size(); }
    bool ReadBool() override { return Read<uint8_t>() != 0; }
    void WriteBool(bool value) override { Write<uint8_t>(value); }
    int32_t ReadInt() override { return Read<int32_t>(); }
    void WriteInt(int32_t value) override { Write(value); }
    int64_t ReadInt64() override { return Read<int64_t>(); }
    void WriteInt64(int64_t value) override { Write(value); }
    float ReadFloat() override { return Read<float>(); }
    void WriteFloat(float value) override { Write(value); }
    void WriteString(const char* text) override { WriteStdString(text ? text : ""); }
    void ReadBuffer(void* target, uint64_t count) override;
    void WriteBuffer(const void* source, uint64_t count) override { WriteBytes(source, count); }

    /// A number or an enumeration in its own width.
    template <class T>
    T Read() {
        static_assert(std::is_scalar_v<T> && !std::is_same_v<T, bool>);
        T value{};
        ReadBuffer(&value, sizeof value);
        return value;
    }

    template <class T>
    void Write(T value) {
        static_assert(std::is_scalar_v<T>);
        WriteBytes(&value, sizeof value);
    }

    /// A 32-bit count of items that take at least `minItemSize` bytes each; 0 when they cannot all be there.
    size_t ReadCount(uint64_t minItemSize);
    /// Whether `count` such items can be there, for a count that was stored some other way.
    bool CheckCount(int64_t count, uint64_t minItemSize);
    void WriteCount(size_t count) { Write(static_cast<uint32_t>(count)); }

    /// A count followed by that many numbers.
    template <class T>
    bool ReadVector(std::vector<T>& values) {
        const size_t count = ReadCount(sizeof(T));
        if (Failed()) {
            return false;
        }
        values.resize(count);
        ReadBuffer(values.data(), count * sizeof(T));
        return true;
    }

    template <class T>
    void WriteVector(std::span<const T> values) {
        WriteCount(values.size());
        WriteBytes(values.data(), values.size_bytes());
    }

    bool ReadIntVector(std::vector<int32_t>& values) { return ReadVector(values); }
    void WriteIntVector(std::span<const int32_t> values) { WriteVector(values); }
    bool ReadStdString(std::string& text);
    void WriteStdString(std::string_view text);
    /// Takes the stored shape: read into a temporary to check it first.
    bool ReadMatrix(FloatMatrix& matrix);
    void WriteMatrix(const FloatMatrix& matrix);

    /// True, with a log line and the status set, when fewer than `size` bytes remain.
    bool EndOfStream(uint64_t size);
    /// A write that is refused, or for which memory runs out, sets the status to `SaveFailed`.
    void WriteBytes(const void* source, uint64_t size);
    uint64_t Remaining() const;

    ResultCode GetStatus() const { return status_; }
    void SetStatus(ResultCode status) { status_ = status; }
    bool Failed() const { return status_ != ResultCode::Success; }

    /// Bracket a record. The outermost one starts with a clear status; a nested one inherits its parent's.
    void BeginRecord();
    void EndRecord() { --recordDepth_; }

private:
    bool CheckBlock(const void* data, uint64_t count, SourceLocation where = {}) const;

    std::vector<uint8_t> content_;
    std::optional<size_t> readPosition_;
    ResultCode status_ = ResultCode::Success;
    int recordDepth_ = 0;
};

}  // namespace Brackenwold

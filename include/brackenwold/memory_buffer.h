#pragma once

#include <cstdint>

#include "brackenwold/object.h"

namespace Brackenwold {

/// A growable byte stream, little-endian and without padding. Writes append; reads start at the read position, which
/// is unset until `ResetReadPosition` or `SetData`. A read past the end is logged, yields zero and consumes nothing.
/// Null data with a positive count, or a count that cannot be held, is logged and changes nothing.
class BRACKENWOLD_API IMemoryBuffer : public Interface<IMemoryBuffer, IObject> {
public:
    virtual void ResetReadPosition() = 0;
    /// Removes all bytes and leaves the read position where it is.
    virtual void ClearData() = 0;
    /// Replaces the content by a copy of `data` and resets the read position.
    virtual void SetData(const void* data, uint64_t count) = 0;
    /// The content, owned by the buffer and valid until its next change.
    virtual const uint8_t* GetData() const = 0;
    virtual uint64_t GetCount() const = 0;

    virtual bool ReadBool() = 0;
    virtual void WriteBool(bool value) = 0;
    virtual int32_t ReadInt() = 0;
    virtual void WriteInt(int32_t value) = 0;
    virtual int64_t ReadInt64() = 0;
    virtual void WriteInt64(int64_t value) = 0;
    virtual float ReadFloat() = 0;
    virtual void WriteFloat(float value) = 0;
    /// Appends the text's 32-bit length and its bytes. Null counts as empty.
    virtual void WriteString(const char* text) = 0;
    /// Copies the next `count` bytes out, or nothing when fewer remain.
    virtual void ReadBuffer(void* target, uint64_t count) = 0;
    virtual void WriteBuffer(const void* source, uint64_t count) = 0;
};

/// An empty buffer.
BRACKENWOLD_API ObjectPtr<IMemoryBuffer> CreateMemoryBuffer();

}  // namespace Brackenwold

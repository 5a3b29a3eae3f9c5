#pragma once

#include <cstdint>
#include <vector>

#include "brackenwold/memory_buffer.h"
#include "brackenwold/resource.h"

namespace Brackenwold::Testing {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const IMemoryBuffer& buffer);
/// A buffer that is ready to read.
ObjectPtr<IMemoryBuffer> BufferOf(const Bytes& bytes);

/// The object's record; fails the test when it gives none.
Bytes RecordOf(ISerializable& object);
ResultCode ReadRecord(ISerializable& object, const Bytes& record);

/// Expects every proper prefix of `record` to be refused as cut short.
void ExpectPrefixesRefused(ISerializable& object, const Bytes& record);

}  // namespace Brackenwold::Testing

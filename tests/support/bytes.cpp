/*
 * Moves serialized records between objects, memory buffers and plain byte vectors, so that tests
 * can compare or cut them.
 */
#include "support/bytes.h"

#include <gtest/gtest.h>

namespace Brackenwold::Testing {

Bytes BytesOf(const IMemoryBuffer& buffer) {
    return {buffer.GetData(), buffer.GetData() + buffer.GetCount()};
}

ObjectPtr<IMemoryBuffer> BufferOf(const Bytes& bytes) {
    ObjectPtr<IMemoryBuffer> buffer = CreateMemoryBuffer();
    buffer->SetData(bytes.data(), bytes.size());
    return buffer;
}

Bytes RecordOf(ISerializable& object) {
    const ObjectPtr<IMemoryBuffer> buffer = CreateMemoryBuffer();
    // A failed expectation does not end the function, so the caller still gets whatever the buffer
    // holds.
    EXPECT_EQ(object.Serialize(buffer.Get()), ResultCode::Success);
    return BytesOf(*buffer);
}

ResultCode ReadRecord(ISerializable& object, const Bytes& record) {
    return object.Deserialize(BufferOf(record).Get());
}

void ExpectPrefixesRefused(ISerializable& object, const Bytes& record) {
    testing::internal::CaptureStdout();  // Each refusal logs a line or more.
    Bytes prefix;
    // Stops at the first prefix with another result, so reaching the full size proves that all
    // were refused. A record of 3 bytes is tried with 0, 1 and 2 bytes, not whole.
    while (prefix.size() < record.size() && ReadRecord(object, prefix) == ResultCode::EndOfStream) {
        prefix.push_back(record[prefix.size()]);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(prefix.size(), record.size()) << "a prefix of that size was not refused as cut short";
}

}  // namespace Brackenwold::Testing

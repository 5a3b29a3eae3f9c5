#pragma once

#include <cstdint>

#include "brackenwold/resource.h"
#include "core/exception_barrier.h"
#include "core/memory_buffer.h"
#include "core/report.h"
#include "core/scope_guard.h"

namespace Brackenwold {

/// The base of every `<Class>Serializer`: the version that each record starts with. Overrides call it first.
///
/// `Deserialize` reads into temporaries, returns early when `buffer_.Failed()`, checks what it read and only then
/// changes the object.
class Serializer {
public:
    Serializer(uint32_t version, MemoryBuffer& buffer) : version_(version), buffer_(buffer) {}
    virtual ResultCode Serialize();
    virtual ResultCode Deserialize();
    virtual ~Serializer() = default;

protected:
    uint32_t version_;  // After `Deserialize`, the version found in the stream.
    MemoryBuffer& buffer_;
};

/// Runs `body` on the concrete buffer as one record of `object`. A failure of the stream wins over the body's result,
/// which may only be the consequence of the zeros that it read.
template <class Class, class Body>
ResultCode RunRecord(const Class& object, IMemoryBuffer* buffer, Body&& body, SourceLocation where = {}) {
    auto* stream = Cast<MemoryBuffer>(buffer);
    if (!stream) {
        ReportError(&object, where) << "Invalid buffer";
        return ResultCode::InvalidBuffer;
    }
    stream->BeginRecord();
    const ScopeGuard endRecord([&] { stream->EndRecord(); });
    if (stream->Failed()) {
        return stream->GetStatus();
    }
    const auto run = [&] { return body(*stream); };
    const ResultCode result = GuardOr(ResultCode::InvalidData, run, where);
    return stream->Failed() ? stream->GetStatus() : result;
}

/// The whole of a class's `Serialize` and `Deserialize`, given a serializer made from the buffer and the object:
///
///     ResultCode Serialize(IMemoryBuffer* buffer) override { return SerializeWith<AgentSerializer>(*this, buffer); }
template <class ClassSerializer, class Class>
ResultCode SerializeWith(Class& object, IMemoryBuffer* buffer, SourceLocation where = {}) {
    const auto body = [&](MemoryBuffer& stream) { return ClassSerializer(stream, object).Serialize(); };
    return RunRecord(object, buffer, body, where);
}

template <class ClassSerializer, class Class>
ResultCode DeserializeWith(Class& object, IMemoryBuffer* buffer, SourceLocation where = {}) {
    const auto body = [&](MemoryBuffer& stream) { return ClassSerializer(stream, object).Deserialize(); };
    return RunRecord(object, buffer, body, where);
}

}  // namespace Brackenwold

/*
 * Gives hosts a buffer object to fill and read as floats, bools, ints or raw blocks. Each flat
 * function forwards one operation to the object behind the handle, so whatever is stored, and how
 * far reading has got, stays in that object between calls.
 */
#include "brackenwold/c/core.h"
#include "capi/boundary.h"
#include "core/memory_buffer.h"

// A negative count becomes one that no buffer can hold, which the buffer refuses.

using namespace Brackenwold;

ObjectPtr<IMemoryBuffer> Brackenwold::CreateMemoryBuffer() {
    return Guard([] { return ObjectFactory::MakeObject<MemoryBuffer>(); });
}

Handle MemoryBuffer_CreateInstance() {
    // The new object's reference passes to the host, which then owns it.
    return ToFlat(CreateMemoryBuffer());
}

void MemoryBuffer_ResetReadPosition(Handle buffer) {
    Call<IMemoryBuffer>(buffer, [](IMemoryBuffer& b) { b.ResetReadPosition(); });
}

void MemoryBuffer_ClearData(Handle buffer) {
    Call<IMemoryBuffer>(buffer, [](IMemoryBuffer& b) { b.ClearData(); });
}

const uint8_t* MemoryBuffer_GetData(Handle buffer) {
    // The bytes are not copied, and the reference taken for the call ends with it, so the host's
    // own reference must keep the buffer alive while it uses the pointer. An invalid handle gives
    // null.
    return Call<IMemoryBuffer>(buffer, [](IMemoryBuffer& b) { return b.GetData(); });
}

int64_t MemoryBuffer_GetCount(Handle buffer) {
    return Call<IMemoryBuffer>(buffer, [](IMemoryBuffer& b) { return b.GetCount(); });
}

void MemoryBuffer_SetData(Handle buffer, const void* data, int64_t count) {
    // A count of -1 turns into 18446744073709551615 in this cast.
    Call<IMemoryBuffer>(buffer, [&](IMemoryBuffer& b) { b.SetData(data, static_cast<uint64_t>(count)); });
}

float MemoryBuffer_ReadFloat(Handle buffer) {
    // An invalid handle or an exception gives 0, which a stored value can equal too; the log tells
    // them apart.
    return Call<IMemoryBuffer>(buffer, [](IMemoryBuffer& b) { return b.ReadFloat(); });
}

void MemoryBuffer_WriteFloat(Handle buffer, float value) {
    Call<IMemoryBuffer>(buffer, [&](IMemoryBuffer& b) { b.WriteFloat(value); });
}

int32_t MemoryBuffer_ReadBool(Handle buffer) {
    return Call<IMemoryBuffer>(buffer, [](IMemoryBuffer& b) { return b.ReadBool(); });
}

void MemoryBuffer_WriteBool(Handle buffer, int32_t value) {
    // Any nonzero value is written as true, so a 5 reads back as 1.
    Call<IMemoryBuffer>(buffer, [&](IMemoryBuffer& b) { b.WriteBool(value != 0); });
}

int32_t MemoryBuffer_ReadInt(Handle buffer) {
    return Call<IMemoryBuffer>(buffer, [](IMemoryBuffer& b) { return b.ReadInt(); });
}

void MemoryBuffer_WriteInt(Handle buffer, int32_t value) {
    Call<IMemoryBuffer>(buffer, [&](IMemoryBuffer& b) { b.WriteInt(value); });
}

void MemoryBuffer_ReadBuffer(Handle buffer, void* target, int64_t count) {
    Call<IMemoryBuffer>(buffer, [&](IMemoryBuffer& b) { b.ReadBuffer(target, static_cast<uint64_t>(count)); });
}

void MemoryBuffer_WriteBuffer(Handle buffer, const void* source, int64_t count) {
    Call<IMemoryBuffer>(buffer, [&](IMemoryBuffer& b) { b.WriteBuffer(source, static_cast<uint64_t>(count)); });
}

#pragma once

// What every factory and flat function shares: the handle casts, the "Invalid object" report and the exception
// barrier. Each reports under the name and line of its caller.

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "brackenwold/c/core.h"
#include "brackenwold/resource.h"
#include "core/exception_barrier.h"
#include "core/object_factory.h"
#include "core/report.h"

namespace Brackenwold {

/// The address of an object's `IObject` part.
using Handle = BrackenwoldHandle;

/// A handle that borrows the object, for a host's callback.
inline Handle AsHandle(IObject* object) {
    return reinterpret_cast<Handle>(object);
}

/// The handle's object as an `I`, borrowed; null for a null handle or another kind. For the fields of records.
template <class I>
I* GetRawPointer(Handle handle) {
    return Cast<I>(reinterpret_cast<IObject*>(handle));
}

/// The same with a reference, for arguments: `Hold<IGraph>(source).Get()` lasts until the statement ends.
template <class I>
ObjectPtr<I> Hold(Handle handle) {
    return GetRawPointer<I>(handle);
}

/// A result as the flat API gives it. An object's reference passes to the host.
template <class I>
Handle ToFlat(ObjectPtr<I> object) {
    return AsHandle(object.Detach());
}

template <class T>
auto ToFlat(T value) {
    if constexpr (std::is_same_v<T, bool> || std::is_enum_v<T>) {
        return static_cast<int32_t>(value);
    } else {
        return value;
    }
}

/// The body of a flat method: calls `method` with the handle's object as an `I&`, keeping it alive meanwhile. An
/// invalid handle or an exception is logged and gives `failure`.
template <class I, class Result, std::invocable<I&> Method>
Result Call(Handle handle, Result failure, Method&& method, SourceLocation where = {}) {
    const ObjectPtr<I> object = Hold<I>(handle);
    if (!object) {
        ReportError(where) << "Invalid object";
        return failure;
    }
    const auto body = [&]() -> Result { return ToFlat(method(*object)); };
    return GuardOr(failure, body, where);
}

/// `Call` with the usual failure value: nothing, null, 0, or `InvalidObject` for a result code.
template <class I, std::invocable<I&> Method>
auto Call(Handle handle, Method&& method, SourceLocation where = {}) {
    using Result = std::invoke_result_t<Method, I&>;
    if constexpr (std::is_void_v<Result>) {
        const auto succeed = [&](I& object) { return method(object), true; };
        Call<I>(handle, 0, succeed, where);
    } else if constexpr (std::is_same_v<Result, ResultCode>) {
        return Call<I>(handle, ToFlat(ResultCode::InvalidObject), method, where);
    } else {
        return Call<I>(handle, ToFlat(Result()), method, where);
    }
}

/// The body of a `<X>_CreateInstance`: `create` turns the record into its creation info and calls the factory.
template <class Flat, std::invocable<const Flat&> Create>
Handle CreateFromFlat(const Flat* record, Create&& create, SourceLocation where = {}) {
    if (!record) {
        ReportError(where) << "Invalid creation info";
        return nullptr;
    }
    return Guard([&] { return ToFlat(create(*record)); }, where);
}

/// The body of an exported `Create<X>`.
template <class X, class Info>
ObjectPtr<X> CreateGuarded(const Info& info, SourceLocation where = {}) {
    return Guard([&] { return ObjectFactory::CreateObject<X>(info); }, where);
}

}  // namespace Brackenwold

#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "brackenwold/class_id.h"
#include "brackenwold/export.h"

namespace Brackenwold {

/// Unique within the process and never reused.
using ObjectId = uint64_t;

/// The root of every interface. Whichever interface of an object is held, these act on the one object.
///
/// Objects are not locked: use one, with the objects it refers to, from one thread at a time.
class BRACKENWOLD_API IObject {
public:
    static constexpr ClassId GetClassId() { return Detail::kClassIdOf<IObject>; }

    virtual ObjectId GetObjectId() const = 0;
    /// Adds a reference, which the caller owes a `Release`.
    virtual void AddRef() = 0;
    /// Drops a reference. The last one destroys the object.
    virtual void Release() = 0;
    virtual int32_t GetRefCount() const = 0;
    /// The object's part for that interface, or null when it has none. Adds no reference; prefer `ObjectPtr`.
    virtual void* QueryInterface(ClassId classId) = 0;

    /// For implementations of `QueryInterface`.
    static void* FindInterface(IObject* self, ClassId classId) { return classId == GetClassId() ? self : nullptr; }

protected:
    IObject() = default;
    ~IObject() = default;
};

/// The base of an interface `Self` that extends `Bases`: `class IResource : public Interface<IResource,
/// ISerializable>`.
template <class Self, class... Bases>
class Interface : public virtual Bases... {
public:
    static constexpr ClassId GetClassId() { return Detail::kClassIdOf<Self>; }

    /// `self` as this interface or one that it extends, or null. For implementations of `QueryInterface`.
    static void* FindInterface(Self* self, ClassId classId) {
        void* found = classId == GetClassId() ? self : nullptr;
        ((found = found ? found : Bases::FindInterface(self, classId)), ...);
        return found;
    }

protected:
    ~Interface() = default;
};

/// `object` as a `T` without a reference, or null when it is null or no `T`.
template <class T, class U>
T* Cast(U* object) {
    if constexpr (std::is_convertible_v<U*, T*>) {
        return object;
    } else {
        return object ? static_cast<T*>(object->QueryInterface(T::GetClassId())) : nullptr;
    }
}

/// Owns one reference to a `T`. Made from any other interface it casts, and is null when the object is no `T`.
template <class T>
class ObjectPtr {
public:
    ObjectPtr() = default;
    ObjectPtr(std::nullptr_t) {}

    template <class U>
    ObjectPtr(U* object) : object_(Cast<T>(object)) {
        if (object_) {
            object_->AddRef();
        }
    }

    template <class U>
    ObjectPtr(const ObjectPtr<U>& other) : ObjectPtr(other.Get()) {}

    ObjectPtr(const ObjectPtr& other) : ObjectPtr(other.object_) {}
    ObjectPtr(ObjectPtr&& other) noexcept : object_(other.Detach()) {}

    ObjectPtr& operator=(ObjectPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    ~ObjectPtr() { Reset(); }

    /// Casts like the constructor, but takes over a reference that the caller owns instead of adding one.
    template <class U>
    static ObjectPtr Attach(U* object) {
        ObjectPtr result;
        result.object_ = Cast<T>(object);
        return result;
    }

    /// Hands the reference to the caller and becomes null.
    [[nodiscard]] T* Detach() { return std::exchange(object_, nullptr); }

    /// Drops the reference and becomes null.
    void Reset() {
        if (T* object = Detach()) {
            object->Release();
        }
    }

    /// Adds no reference.
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    friend bool operator==(const ObjectPtr& a, const ObjectPtr& b) { return a.object_ == b.object_; }

private:
    T* object_ = nullptr;
};

/// Logs an error with the number of objects that are still alive, if there are any. Any thread may call it.
BRACKENWOLD_API void VerifyNoObjectsAlive();

/// The next id of the sequence from which the library's objects take theirs, for an object of the host's own that the
/// library keeps records for, such as a node. Any thread may call it.
BRACKENWOLD_API ObjectId NewObjectId();

}  // namespace Brackenwold

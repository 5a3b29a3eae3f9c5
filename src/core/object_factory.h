#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "brackenwold/resource.h"
#include "core/object.h"

namespace Brackenwold {

/// Makes every object and keeps the registry of those that are alive. Safe on any thread.
class ObjectFactory {
public:
    /// Constructs and registers an `X`, unchecked.
    template <class X, class... Args>
    static ObjectPtr<X> MakeObject(Args&&... args) {
        X* object = new X(std::forward<Args>(args)...);
        Register(object);
        return ObjectPtr<X>::Attach(object);
    }

    /// `MakeObject`, or null when `X::ValidateParameters(info)` refuses. The validator logs why.
    template <class X, class Info, class... Args>
    static ObjectPtr<X> MakeValidObject(const Info& info, Args&&... args) {
        return X::ValidateParameters(info) ? MakeObject<X>(info, std::forward<Args>(args)...) : nullptr;
    }

    /// `MakeValidObject`, after which a resource loads its saved state. It is returned whatever the load gives.
    template <class X, class Info, class... Args>
    static ObjectPtr<X> CreateObject(const Info& info, Args&&... args) {
        ObjectPtr<X> object = MakeValidObject<X>(info, std::forward<Args>(args)...);
        if constexpr (std::is_base_of_v<IResource, X>) {
            if (object) {
                object->Load(nullptr);
            }
        }
        return object;
    }

    static size_t LiveObjectCount();

    /// A new reference to the object with that id, or null when it is gone.
    static ObjectPtr<IObject> FindObject(ObjectId id);

private:
    friend class Object;

    /// Deletes the object if it cannot be registered.
    static void Register(Object* object);
    static void Destroy(Object* object);
};

/// Objects are known by id here, because a dead object's address may be reused and must not be converted.
bool IsObjectAlive(ObjectId id);
/// How many objects have gone so far. While it stays the same, every object that was alive when it was read still is.
uint64_t DestroyedObjectCount();

/// Refers to an object without keeping it alive.
template <class T>
class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(T* object) : id_(object ? object->GetObjectId() : 0) {}

    /// Null when the object is gone. It takes the global mutex, so keep it off paths that run on every execution.
    ObjectPtr<T> Lock() const { return ObjectFactory::FindObject(id_); }
    ObjectId GetObjectId() const { return id_; }

    friend bool operator==(const WeakPtr&, const WeakPtr&) = default;

private:
    ObjectId id_ = 0;
};

/// Hears of every object just before it is deleted, on the releasing thread and under `GlobalMutex`.
using ObjectDestroyListener = std::function<void(IObject*)>;

/// Replaces any listener under `key`, usually the registrant's address.
void RegisterObjectDestroyListener(uintptr_t key, ObjectDestroyListener listener);
/// The number removed. A removed listener never runs afterwards.
size_t UnregisterObjectDestroyListener(uintptr_t key);

}  // namespace Brackenwold

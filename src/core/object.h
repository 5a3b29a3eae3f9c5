#pragma once

#include <atomic>
#include <utility>

#include "brackenwold/object.h"

namespace Brackenwold {

/// The base of every class. An object starts with one reference, and its last `Release` deletes it if
/// `ObjectFactory` made it.
class Object : public virtual IObject {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectId GetObjectId() const final { return id_; }
    void AddRef() final { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() final;
    int32_t GetRefCount() const final { return refCount_.load(std::memory_order_relaxed); }
    void* QueryInterface(ClassId classId) override { return IObject::FindInterface(this, classId); }

    virtual ~Object();

    /// Adds a reference unless the last one is already gone.
    bool TryAddRef();
    /// Starts fetching the count for a coming `AddRef` or `Release`, each of which waits for it alone.
    void PrefetchCount() const { __builtin_prefetch(&refCount_, 1); }

protected:
    Object();

private:
    std::atomic<int32_t> refCount_ = 1;
    const ObjectId id_;
};

/// Gives the class `Self` its class id and its casts: to itself, to `Interfaces` with all that they extend, and to
/// whatever `Base` answers to. Constructor arguments go to `Base`.
///
///     class Agent final : public Implements<Agent, Object, IAgent, IAgentInternal> { ... };
///
/// Interfaces are virtual bases, so `Base` may implement a part of them.
template <class Self, class Base, class... Interfaces>
class Implements : public Base, public virtual Interfaces... {
public:
    static constexpr ClassId GetClassId() { return Detail::kClassIdOf<Self>; }

    void* QueryInterface(ClassId classId) override {
        void* found = classId == GetClassId() ? static_cast<Self*>(this) : nullptr;
        ((found = found ? found : Interfaces::FindInterface(this, classId)), ...);
        return found ? found : Base::QueryInterface(classId);
    }

protected:
    template <class... Args>
    explicit Implements(Args&&... args) : Base(std::forward<Args>(args)...) {}
};

}  // namespace Brackenwold

#include "core/object_factory.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "core/exception_barrier.h"
#include "core/global_mutex.h"
#include "core/listener_set.h"
#include "core/never_destroyed.h"
#include "core/report.h"

namespace Brackenwold {
namespace {

/// Destructors release further objects. Beyond this depth those wait for the outermost one to finish, so that a long
/// chain of nodes cannot exhaust the stack.
constexpr int kMaxDestroyDepth = 64;

struct Registry {
    std::unordered_map<ObjectId, Object*> Objects;
    ListenerSet<uintptr_t, IObject*> DestroyListeners;
    int DestroyDepth = 0;
    std::vector<Object*> Postponed;
    uint64_t Destroyed = 0;
};

/// Only under `GlobalMutex`.
Registry& GetRegistry() {
    static NeverDestroyed<Registry> registry;
    return *registry;
}

}  // namespace

void ObjectFactory::Register(Object* object) {
    std::unique_ptr<Object> owner(object);
    const std::scoped_lock lock(GlobalMutex());
    Object*& entry = GetRegistry().Objects[object->GetObjectId()];
    entry = owner.release();
}

void ObjectFactory::Destroy(Object* object) {
    const std::scoped_lock lock(GlobalMutex());
    Registry& registry = GetRegistry();
    // Unregistered first: a listener that holds the object for a moment comes back here.
    if (registry.Objects.erase(object->GetObjectId()) == 0) {
        return;
    }
    ++registry.Destroyed;
    Guard([&] { registry.DestroyListeners.Notify(object); });

    const auto postpone = [&] { return registry.Postponed.push_back(object), true; };
    if (registry.DestroyDepth >= kMaxDestroyDepth && Guard(postpone)) {
        return;
    }
    ++registry.DestroyDepth;
    delete object;
    while (registry.DestroyDepth == 1 && !registry.Postponed.empty()) {
        Object* next = registry.Postponed.back();
        registry.Postponed.pop_back();
        delete next;
    }
    if (--registry.DestroyDepth == 0 && registry.Objects.empty()) {
        // The registry is never destroyed, so it must hold no memory when the library is unloaded.
        registry.Objects = decltype(registry.Objects)();
        registry.Postponed = decltype(registry.Postponed)();
    }
}

size_t ObjectFactory::LiveObjectCount() {
    const std::scoped_lock lock(GlobalMutex());
    return GetRegistry().Objects.size();
}

ObjectPtr<IObject> ObjectFactory::FindObject(ObjectId id) {
    const std::scoped_lock lock(GlobalMutex());
    const auto& objects = GetRegistry().Objects;
    const auto found = objects.find(id);
    return found != objects.end() && found->second->TryAddRef() ? ObjectPtr<IObject>::Attach(found->second) : nullptr;
}

bool IsObjectAlive(ObjectId id) {
    const std::scoped_lock lock(GlobalMutex());
    return GetRegistry().Objects.contains(id);
}

uint64_t DestroyedObjectCount() {
    const std::scoped_lock lock(GlobalMutex());
    return GetRegistry().Destroyed;
}

void RegisterObjectDestroyListener(uintptr_t key, ObjectDestroyListener listener) {
    const std::scoped_lock lock(GlobalMutex());
    GetRegistry().DestroyListeners.Set(key, std::move(listener));
}

size_t UnregisterObjectDestroyListener(uintptr_t key) {
    const std::scoped_lock lock(GlobalMutex());
    return GetRegistry().DestroyListeners.Remove(key);
}

void VerifyNoObjectsAlive() {
    if (const size_t count = ObjectFactory::LiveObjectCount(); count > 0) {
        ReportError<ObjectFactory>("VerifyNoObjects") << count << " objects still alive";
    }
}

}  // namespace Brackenwold

#pragma once

#include <mutex>
#include <utility>

#include "core/global_mutex.h"
#include "core/object_factory.h"

namespace Brackenwold {

/// A share of the process's one `T`, which lives for as long as it is shared or otherwise held.
///
/// Shares are taken under `GlobalMutex` and, like all objects, destroyed under it. A lock of their own would have no
/// safe order with it.
template <class T, class Base = Object>
class StaticObject final : public Implements<StaticObject<T, Base>, Base> {
public:
    /// `create` makes the `T` when there is none. Null when that fails.
    template <class Create>
    static ObjectPtr<StaticObject> GetOrCreate(Create&& create) {
        const std::scoped_lock lock(GlobalMutex());
        ObjectPtr<T> instance = shared_.Lock();
        if (!instance) {
            instance = create();
            shared_ = instance.Get();
        }
        return instance ? ObjectFactory::MakeObject<StaticObject>(std::move(instance)) : nullptr;
    }

    explicit StaticObject(ObjectPtr<T> instance) : instance_(std::move(instance)) {}

    T& Get() const { return *instance_; }

private:
    static inline constinit WeakPtr<T> shared_;

    const ObjectPtr<T> instance_;
};

}  // namespace Brackenwold

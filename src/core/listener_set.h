#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace Brackenwold {

/// Keyed callbacks that may add and remove listeners, themselves included, while they are being called. Not locked.
template <class Key, class Argument>
class ListenerSet {
public:
    using Listener = std::function<void(Argument)>;

    void Set(Key key, Listener listener) { listeners_[key] = std::make_shared<Listener>(std::move(listener)); }
    size_t Remove(Key key) { return listeners_.erase(key); }

    void Notify(Argument argument) {
        for (auto next = listeners_.begin(); next != listeners_.end();) {
            const auto [key, listener] = *next;
            if (*listener) {
                (*listener)(argument);
            }
            next = listeners_.upper_bound(key);
        }
    }

private:
    std::map<Key, std::shared_ptr<Listener>> listeners_;
};

}  // namespace Brackenwold

#pragma once

#include <utility>

namespace Brackenwold {

/// Holds a function-local static that must stay usable while a host's own static destructors release objects.
template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args&&... args) : value_(std::forward<Args>(args)...) {}
    ~NeverDestroyed() {}

    T& operator*() { return value_; }
    T* operator->() { return &value_; }

private:
    union {
        T value_;
    };
};

}  // namespace Brackenwold

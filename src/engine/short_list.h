#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace Brackenwold::Engine {

/// A list that is nearly always short, of which the first `kInPlace` elements are kept in the list itself: an
/// operation's inputs, users and consumers are mostly one or two each, which then cost no allocation, and which a walk
/// over a large graph reads from the operation itself rather than from blocks elsewhere. It grows as a vector does; it
/// never moves, as the operations that hold it never do.
template <class T, uint32_t kInPlace>
class ShortList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    ShortList() = default;
    ShortList(const ShortList&) = delete;
    ShortList& operator=(const ShortList&) = delete;
    ~ShortList() {
        if (IsOutside()) {
            std::allocator<T>().deallocate(outside_, capacity_);
        }
    }

    const T* begin() const { return Data(); }
    const T* end() const { return Data() + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](size_t index) const { return Data()[index]; }
    const T& back() const { return Data()[size_ - 1]; }

    void push_back(const T& value) {
        if (size_ == capacity_) {
            Grow();
        }
        MutableData()[size_++] = value;
    }

    /// Removes the elements for which `remove(element)` holds; the others keep their order.
    template <class Remove>
    void EraseIf(Remove remove) {
        T* first = MutableData();
        size_ = static_cast<uint32_t>(std::remove_if(first, first + size_, remove) - first);
    }

private:
    bool IsOutside() const { return capacity_ > kInPlace; }
    const T* Data() const { return IsOutside() ? outside_ : inPlace_; }
    T* MutableData() { return IsOutside() ? outside_ : inPlace_; }

    void Grow() {
        const uint32_t capacity = 2 * capacity_;
        T* grown = std::allocator<T>().allocate(capacity);
        std::copy(begin(), end(), grown);
        if (IsOutside()) {
            std::allocator<T>().deallocate(outside_, capacity_);
        }
        outside_ = grown;
        capacity_ = capacity;
    }

    uint32_t size_ = 0;
    uint32_t capacity_ = kInPlace;
    union {
        T inPlace_[kInPlace] = {};
        T* outside_;
    };
};

}  // namespace Brackenwold::Engine

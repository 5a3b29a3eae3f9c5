#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Brackenwold::Engine {

/// Pointers by slot, of which the first `kInPlace` are kept in the list itself: most operations have one or two inputs,
/// which a walk over a large graph then reads from the operation's own cache line rather than from a block elsewhere,
/// and which cost no allocation. It grows as a vector does; it never moves, as the operations that hold it never do.
template <class T, uint32_t kInPlace>
class SlotList {
public:
    SlotList() = default;
    SlotList(const SlotList&) = delete;
    SlotList& operator=(const SlotList&) = delete;
    ~SlotList() {
        if (IsOutside()) {
            std::allocator<T*>().deallocate(outside_, capacity_);
        }
    }

    T* const* begin() const { return Data(); }
    T* const* end() const { return Data() + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* operator[](size_t slot) const { return Data()[slot]; }

    void push_back(T* value) {
        if (size_ == capacity_) {
            Grow();
        }
        MutableData()[size_++] = value;
    }

private:
    bool IsOutside() const { return capacity_ > kInPlace; }
    T* const* Data() const { return IsOutside() ? outside_ : inPlace_; }
    T** MutableData() { return IsOutside() ? outside_ : inPlace_; }

    void Grow() {
        const uint32_t capacity = 2 * capacity_;
        T** grown = std::allocator<T*>().allocate(capacity);
        std::copy(begin(), end(), grown);
        if (IsOutside()) {
            std::allocator<T*>().deallocate(outside_, capacity_);
        }
        outside_ = grown;
        capacity_ = capacity;
    }

    uint32_t size_ = 0;
    uint32_t capacity_ = kInPlace;
    union {
        T* inPlace_[kInPlace] = {};
        T** outside_;
    };
};

}  // namespace Brackenwold::Engine

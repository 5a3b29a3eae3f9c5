#pragma once

#include <cstddef>
#include <vector>

namespace Brackenwold {

/// A list by position that keeps its storage and its values when it is cleared, and writes an element only where the
/// new value differs from the one kept there. A serving run fills its lists by position with much the same values as
/// the run before, which the workers read while they handed out the results: writing the same values again would take
/// each of those cache lines back from their cores, one at a time.
template <class T>
class KeptList {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const T& operator[](size_t position) const { return items_[position]; }
    /// Writes through here go to the storage as they are.
    T& operator[](size_t position) { return items_[position]; }

    void clear() { size_ = 0; }
    /// As `std::vector::resize`: the elements from the old size on become `value`.
    void resize(size_t count, const T& value = T{}) {
        if (count <= size_) {
            size_ = count;
            return;
        }
        Append(count - size_, [&](size_t) -> const T& { return value; });
    }
    void push_back(const T& value) { resize(size_ + 1, value); }
    /// Appends `count` elements, each `valueAt(position)`, in one walk.
    template <class ValueAt>
    void Append(size_t count, ValueAt valueAt) {
        const size_t end = size_ + count;
        if (items_.size() < end) {
            items_.resize(end);
        }
        for (size_t position = size_; position < end; ++position) {
            Set(position, valueAt(position));
        }
        size_ = end;
    }

    /// `(*this)[position] = value`, without writing when it holds that already.
    void Set(size_t position, const T& value) {
        if (!(items_[position] == value)) {
            items_[position] = value;
        }
    }

private:
    std::vector<T> items_;  // Of at least `size_` elements; those beyond it are kept for the next run.
    size_t size_ = 0;
};

}  // namespace Brackenwold

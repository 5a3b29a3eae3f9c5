#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "serving/kept_list.h"

namespace Brackenwold {

/// A row count for each requester key. A manager's keys count up from 0 and index a list that is reused from run to
/// run; a host's may be anything, and those far beyond the list go to a map.
class RequesterCounts {
public:
    static constexpr int32_t kNone = -1;

    int32_t Get(uint32_t key) const {
        if (!far_.empty()) {
            if (const auto found = far_.find(key); found != far_.end()) {
                return found->second;
            }
        }
        return key < near_.size() ? near_[key] : kNone;
    }

    void Set(uint32_t key, int32_t count) {
        if (key >= near_.size() + kMaxGap || (!far_.empty() && far_.contains(key))) {
            far_[key] = count;
            return;
        }
        if (key < near_.size()) {
            near_.Set(key, count);
            return;
        }
        near_.resize(key, kNone);
        near_.push_back(count);
    }

    /// `Set(key, count)` for each key from `first` to `end`.
    void Set(uint32_t first, uint32_t end, int32_t count) {
        if (!far_.empty() || first > near_.size() || end >= near_.size() + kMaxGap) {
            for (uint32_t key = first; key < end; ++key) {
                Set(key, count);
            }
            return;
        }
        for (uint32_t key = first; key < std::min<size_t>(end, near_.size()); ++key) {
            near_.Set(key, count);
        }
        if (end > near_.size()) {
            near_.resize(end, count);
        }
    }

    /// The sum of the counts that the keys from `first` to `end` have.
    int64_t Sum(uint32_t first, uint32_t end) const {
        int64_t sum = 0;
        for (uint32_t key = first; key < end; ++key) {
            const int32_t count = far_.empty() ? (key < near_.size() ? near_[key] : kNone) : Get(key);
            sum += count == kNone ? 0 : count;
        }
        return sum;
    }

    void Clear() {
        near_.clear();
        far_.clear();
    }

private:
    static constexpr size_t kMaxGap = 1 << 16;

    KeptList<int32_t> near_;
    std::unordered_map<uint32_t, int32_t> far_;
};

}  // namespace Brackenwold

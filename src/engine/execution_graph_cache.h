#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/scope_guard.h"

namespace Brackenwold::Engine {

/// One execution graph for each distinct request. Finding one that exists allocates nothing.
template <class ExecutionGraph>
class ExecutionGraphCache {
public:
    /// The order of the ids in each list does not matter. A new graph is default-constructed, passed to `build`, and
    /// never moved.
    template <class Build>
    ExecutionGraph& Get(std::span<const int> roots, std::span<const int> targets, bool backward, Build&& build) {
        key_.clear();
        AppendSorted(roots);
        AppendSorted(targets);
        key_.push_back(static_cast<int>(roots.size()));
        key_.push_back(backward);
        // A host mostly asks for the same request again.
        if (last_ && key_ == lastKey_) {
            return *last_;
        }

        const auto entry = graphs_.try_emplace(key_);
        if (entry.second) {
            bool built = false;
            const ScopeGuard dropUnfinished([&] {
                if (!built) {
                    graphs_.erase(entry.first);
                }
            });
            build(entry.first->second);
            built = true;
        }
        lastKey_.assign(key_.begin(), key_.end());
        last_ = &entry.first->second;
        return *last_;
    }

    /// Drops the graphs of the requests that name an id for which `matches` holds.
    template <class Predicate>
    void EraseNaming(Predicate matches) {
        last_ = nullptr;
        std::erase_if(graphs_, [&](const auto& entry) {
            return std::any_of(entry.first.begin(), entry.first.end() - kKeyTrailerSize, matches);
        });
    }

    void Clear() {
        last_ = nullptr;
        graphs_.clear();
    }

private:
    /// The ids of the roots and of the targets, then the number of roots and the direction.
    using Key = std::vector<int>;
    static constexpr int kKeyTrailerSize = 2;

    struct KeyHash {
        size_t operator()(const Key& key) const {
            return std::hash<std::string_view>()({reinterpret_cast<const char*>(key.data()), key.size() * sizeof(int)});
        }
    };

    void AppendSorted(std::span<const int> ids) {
        const auto first = key_.insert(key_.end(), ids.begin(), ids.end());
        if (!std::is_sorted(first, key_.end())) {
            std::sort(first, key_.end());
        }
    }

    std::unordered_map<Key, ExecutionGraph, KeyHash> graphs_;
    Key key_;
    /// The request found last, and its graph.
    Key lastKey_;
    ExecutionGraph* last_ = nullptr;
};

}  // namespace Brackenwold::Engine

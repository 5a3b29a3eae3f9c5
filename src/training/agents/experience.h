#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace Brackenwold {

/// The floats recorded under each name, keyed by the name's hash, in the order of recording:
///
///     for (const ValueMap::Entry entry : experience.Observations) { ... entry.Key ... entry.Values ... }
///
/// Every step of every agent holds four of these with a name or two each, so a map is a single block, searched from
/// its start: per entry the key, the number of values and the values. Clearing and assigning reuse the block.
class ValueMap {
public:
    /// One more than an entry can hold.
    static constexpr int64_t kValueLimit = int64_t{1} << 30;

    /// Valid until the map changes.
    struct Entry {
        uint32_t Key;
        std::span<const float> Values;
    };

    class Iterator {
    public:
        explicit Iterator(const float* header) : header_(header) {}

        Entry operator*() const { return {Word(0), {header_ + kHeaderSize, Word(1)}}; }
        Iterator& operator++() { return header_ += kHeaderSize + Word(1), *this; }
        friend bool operator==(const Iterator&, const Iterator&) = default;

    private:
        uint32_t Word(size_t index) const {
            uint32_t word = 0;
            std::memcpy(&word, header_ + index, sizeof word);
            return word;
        }

        const float* header_;
    };

    Iterator begin() const { return Iterator(block_.data()); }
    Iterator end() const { return Iterator(block_.data() + block_.size()); }
    bool IsEmpty() const { return block_.empty(); }
    size_t EntryCount() const;
    std::optional<std::span<const float>> Find(uint32_t key) const;

    /// Adds to the key's values, making its entry first if there is none. They must stay below `kValueLimit`.
    void Append(uint32_t key, std::span<const float> values);
    /// `Append` for a key that is known to be new.
    void AddEntry(uint32_t key, std::span<const float> values);
    void Clear() { block_.clear(); }

private:
    static constexpr size_t kHeaderSize = 2;

    std::vector<float> block_;
};

/// One step of one agent.
struct Experience {
    ValueMap Observations;
    /// Those of the following step; empty for the last step of an episode.
    ValueMap NextObservations;
    /// Those of the first step whose reward `DiscountedReward` leaves out; empty when it runs to the episode's end.
    ValueMap LookAheadObservations;
    ValueMap Actions;
    float Reward = 0.0f;
    /// The discounted sum of this and the following rewards. Batchers may overwrite it in the store.
    float DiscountedReward = 0.0f;
    /// Not used, but part of the stored record.
    float Reserved = 0.0f;
    /// In a replay ring, the slot of the same agent's following experience; -1 for none.
    int32_t NextIndex = -1;

    /// Whether there is an action, and each has values.
    bool HasValidActions() const;
    /// Becomes a new experience, but keeps its storage.
    void Clear();
};

/// Consecutive experiences of one agent, within one episode.
using EpisodeList = std::vector<Experience>;

/// Whether the agent has ended the list's episode.
inline bool IsFinished(const EpisodeList& list) {
    return !list.empty() && list.back().LookAheadObservations.IsEmpty();
}

}  // namespace Brackenwold

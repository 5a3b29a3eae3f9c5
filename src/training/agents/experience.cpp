/*
 * Keeps recorded floats in one flat block, where two header slots, the key and then the value
 * count, precede each entry's values, so that lookup and counting walk it from the start. Header
 * slots hold raw integer bits, which SetWord writes and the iterator reads back with memcpy. An
 * Experience groups four such maps and clears them together.
 */
#include "training/agents/experience.h"

#include <algorithm>

namespace Brackenwold {
namespace {

void SetWord(float& place, uint32_t word) {
    // Copies the bits, because converting to float would round large keys.
    std::memcpy(&place, &word, sizeof word);
}

}  // namespace

size_t ValueMap::EntryCount() const {
    size_t count = 0;
    for (Iterator entry = begin(); entry != end(); ++entry) {
        ++count;
    }
    return count;
}

std::optional<std::span<const float>> ValueMap::Find(uint32_t key) const {
    for (const Entry entry : *this) {
        if (entry.Key == key) {
            return entry.Values;
        }
    }
    return std::nullopt;
}

void ValueMap::Append(uint32_t key, std::span<const float> values) {
    const auto held = Find(key);
    if (!held) {
        AddEntry(key, values);
        return;
    }
    // Kept as an offset, because the insert may move the block. Appending {3} to the block 7, 2,
    // 1, 2 gives first = 2, inserts at 4 and sets slot 1 to 3.
    const ptrdiff_t first = held->data() - block_.data();
    block_.insert(block_.begin() + first + std::ssize(*held), values.begin(), values.end());
    SetWord(block_[first - 1], static_cast<uint32_t>(held->size() + values.size()));
}

void ValueMap::AddEntry(uint32_t key, std::span<const float> values) {
    const size_t header = block_.size();
    block_.resize(header + kHeaderSize + values.size());
    SetWord(block_[header], key);
    SetWord(block_[header + 1], static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), block_.data() + header + kHeaderSize);
}

bool Experience::HasValidActions() const {
    for (const ValueMap::Entry action : Actions) {
        if (action.Values.empty()) {
            return false;
        }
    }
    return !Actions.IsEmpty();
}

void Experience::Clear() {
    Observations.Clear();
    NextObservations.Clear();
    LookAheadObservations.Clear();
    Actions.Clear();
    Reward = DiscountedReward = Reserved = 0.0f;
    NextIndex = -1;
}

}  // namespace Brackenwold

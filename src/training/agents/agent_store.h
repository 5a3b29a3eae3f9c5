#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "training/agents/agent_data_store_internal.h"

namespace Brackenwold {

/// Prioritized replay: a ring of experiences, and a tree of sums over their priorities.
class AgentStore {
public:
    explicit AgentStore(int32_t capacity);

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(records_.size()); }

    /// Copies the experience over the oldest one, with the lowest priority, and links the agent's last one to it.
    void Add(const IAgentInternal* agent, const Experience& experience);
    /// The agent's next experience starts a new chain.
    void Close(const IAgentInternal* agent) { lastInsertions_.erase(agent); }
    void CloseAll() { lastInsertions_.clear(); }
    void UpdatePriority(int32_t treeIndex, float error);
    /// Appends as `IAgentDataStoreInternal::SampleExperiences` describes.
    void Sample(int32_t sequenceCount, int32_t sequenceLength, std::vector<SampledExperience>& samples,
                std::vector<int64_t>& sequenceStarts) const;

private:
    friend class AgentDataStoreSerializer;

    struct Insertion {
        int32_t Slot;
        uint64_t Serial;  ///< Tells whether another experience has taken the slot since.
    };

    size_t FirstLeaf() const { return records_.size() - 1; }
    void SetPriority(size_t leaf, float priority);
    /// The slot whose share of the total priority holds `offset`.
    int32_t FindSlot(float offset) const;

    int32_t count_ = 0;
    int32_t position_ = 0;  ///< The slot that is written next.
    uint64_t insertionCount_ = 0;
    std::unordered_map<const IAgentInternal*, Insertion> lastInsertions_;
    /// A slot without observations has never been written.
    std::vector<Experience> records_;
    /// Node i is the sum of nodes 2i + 1 and 2i + 2. The last `Capacity` nodes are the slots' priorities.
    std::vector<float> priorityTree_;
};

}  // namespace Brackenwold

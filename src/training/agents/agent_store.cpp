/*
 * Implements prioritized replay on a ring of experiences and a binary tree of priority sums. Add
 * overwrites the slot at the ring's position and links the agent's previous experience to it, so
 * that Sample can follow an episode through slots that other agents share. Sample finds its
 * starting slots by walking down the tree, and UpdatePriority later changes a leaf by the tree
 * index that a sample carried.
 */
#include "training/agents/agent_store.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "core/random.h"

namespace Brackenwold {
namespace {

// Keeps the priority above zero at an error of 0, so that new experiences can be drawn: 0.01 to
// the power of 0.6 is about 0.063.
constexpr float kErrorOffset = 0.01f;
constexpr float kPriorityExponent = 0.6f;

float ComputePriority(float error) {
    return static_cast<float>(std::pow(double{error + kErrorOffset}, double{kPriorityExponent}));
}

}  // namespace

// With 4 slots there are 7 nodes: 0 to 2 are sums and 3 to 6 are leaves. The tree takes its size
// from `records_`, which must therefore stay declared before it.
AgentStore::AgentStore(int32_t capacity) : records_(capacity), priorityTree_(2 * records_.size() - 1) {}

void AgentStore::Add(const IAgentInternal* agent, const Experience& experience) {
    records_[position_] = experience;
    SetPriority(FirstLeaf() + position_, ComputePriority(0.0f));
    const Insertion added{position_, insertionCount_++};
    count_ = std::min(count_, Capacity() - 1) + 1;
    position_ = (position_ + 1) % Capacity();

    const auto [last, isFirst] = lastInsertions_.try_emplace(agent, added);
    // Links only while the agent's last experience still holds its slot. With 4 slots, serial 3
    // sits in slot 3 until serial 7 overwrites it; a difference of 4 is refused, as the link would
    // land in a newer experience.
    if (!isFirst && added.Serial - last->second.Serial < records_.size()) {
        records_[last->second.Slot].NextIndex = added.Slot;
    }
    last->second = added;
}

void AgentStore::UpdatePriority(int32_t treeIndex, float error) {
    // A negative index becomes a huge one and fails the range check below. An error under -0.01
    // gives NaN, which fails the finite check.
    const auto leaf = static_cast<size_t>(treeIndex);
    const float priority = ComputePriority(error);
    if (leaf >= FirstLeaf() && leaf < priorityTree_.size() && std::isfinite(priority)) {
        SetPriority(leaf, priority);
    }
}

void AgentStore::Sample(int32_t sequenceCount, int32_t sequenceLength, std::vector<SampledExperience>& samples,
                        std::vector<int64_t>& sequenceStarts) const {
    LockedRandomEngine engine;
    std::uniform_real_distribution<double> withinShare;
    for (int32_t i = 0; i < sequenceCount; ++i) {
        // With a total of 10 and 5 sequences, i = 2 draws an offset between 4 and 6.
        int32_t slot = FindSlot(static_cast<float>(priorityTree_[0] * (i + withinShare(engine)) / sequenceCount));
        // An empty ring leads here to an unwritten slot. Skipping it means that there can be fewer
        // starts than `sequenceCount`.
        if (records_[slot].Observations.IsEmpty()) {
            continue;
        }
        sequenceStarts.push_back(std::ssize(samples));
        for (int32_t left = std::max(sequenceLength, 1); left > 0 && slot >= 0; --left) {
            const size_t leaf = FirstLeaf() + slot;
            samples.push_back({static_cast<int32_t>(leaf), priorityTree_[leaf], &records_[slot]});
            slot = records_[slot].NextIndex;
        }
    }
}

void AgentStore::SetPriority(size_t leaf, float priority) {
    priorityTree_[leaf] = priority;
    // Summed anew, because adding the change to each ancestor would gather rounding errors without end.
    for (size_t node = leaf; node > 0;) {
        node = (node - 1) / 2;
        priorityTree_[node] = priorityTree_[2 * node + 1] + priorityTree_[2 * node + 2];
    }
}

// Goes left if the left sum covers the offset, otherwise subtracts that sum and goes right. For
// priorities 1, 2, 3, 4 and offset 4.5, the left sum 3 is too small, so 1.5 is sought on the
// right, where the leaf with 3 covers it: slot 2.
int32_t AgentStore::FindSlot(float offset) const {
    size_t node = 0;
    while (node < FirstLeaf()) {
        node = 2 * node + 1;
        if (priorityTree_[node] < offset) {
            offset -= priorityTree_[node++];
        }
    }
    return static_cast<int32_t>(node - FirstLeaf());
}

}  // namespace Brackenwold

/*
 * Saves both maps of an agent data store to a memory buffer and restores them. Writers and readers
 * must agree on the order of fields, and the markers are written but skipped on reading. Loading
 * fills local maps first, and Commit merges them into the store only if the buffer has not failed,
 * so a damaged record leaves the store as it was. Loaded ids replace held ones, and ids that the
 * record lacks stay.
 */
#include "training/agents/agent_data_store_serializer.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Brackenwold {
namespace {

constexpr uint32_t kListMarker = 1;
constexpr uint32_t kStoreMarker = 0;
constexpr uint32_t kValuesMarker = 0;
/// Version 0 has no next observations.
constexpr uint32_t kExperienceVersion = 1;
/// Kinds below this one end in a byte that is no longer used.
constexpr int32_t kActionKind = 1;

// The fewest bytes that each item can take, which bound the counts that a record may claim.
constexpr uint64_t kMinEntrySize = 12;
// Five 4-byte fields and the counts of three empty maps: 20 + 12 = 32. The fourth map is absent in
// version 0, so it can't be counted in.
constexpr uint64_t kMinExperienceSize = 32;
constexpr uint64_t kMinListSize = 8;
// An id and a list count. A ring entry takes more, so the bound holds for both maps.
constexpr uint64_t kMinAgentSize = 8;

enum class MapKind { Observations, Actions };

void WriteMap(MemoryBuffer& buffer, const ValueMap& map, MapKind kind) {
    buffer.WriteCount(map.EntryCount());
    for (const ValueMap::Entry entry : map) {
        buffer.Write(entry.Key);
        if (kind == MapKind::Actions) {
            buffer.Write(kActionKind);
        }
        buffer.Write(kValuesMarker);
        buffer.WriteVector(entry.Values);
    }
}

void ReadMap(MemoryBuffer& buffer, ValueMap& map, MapKind kind) {
    std::set<uint32_t> keys;
    std::vector<float> values;
    for (size_t left = buffer.Failed() ? 0 : buffer.ReadCount(kMinEntrySize); left > 0 && !buffer.Failed(); --left) {
        const auto key = buffer.Read<uint32_t>();
        // The kind is read for action maps only, because && stops at the first false. A kind of 0
        // means that one more byte must be consumed after the values; a kind of 1 means none.
        const bool hasTrailingByte = kind == MapKind::Actions && buffer.ReadInt() < kActionKind;
        buffer.Read<uint32_t>();  // The marker.
        // The values are read before the key is checked, so a duplicate is consumed whole and the
        // stream stays in step. The first entry wins.
        if (buffer.ReadVector(values) && keys.insert(key).second) {
            map.AddEntry(key, values);
        }
        if (hasTrailingByte) {
            buffer.ReadBool();
        }
    }
}

void WriteExperiences(MemoryBuffer& buffer, const std::vector<Experience>& experiences) {
    for (const Experience& experience : experiences) {
        buffer.Write(kExperienceVersion);
        buffer.Write(experience.Reward);
        buffer.Write(experience.DiscountedReward);
        buffer.Write(experience.Reserved);
        buffer.Write(experience.NextIndex);
        WriteMap(buffer, experience.Observations, MapKind::Observations);
        WriteMap(buffer, experience.NextObservations, MapKind::Observations);
        WriteMap(buffer, experience.LookAheadObservations, MapKind::Observations);
        WriteMap(buffer, experience.Actions, MapKind::Actions);
    }
}

/// Fills new experiences.
void ReadExperiences(MemoryBuffer& buffer, std::vector<Experience>& experiences) {
    for (Experience& experience : experiences) {
        // The counts were checked against the smallest size only, and experiences with map entries
        // take more, so the rest is checked again before each one.
        if (!buffer.CheckCount(1, kMinExperienceSize)) {
            return;
        }
        const int32_t version = buffer.ReadInt();
        experience.Reward = buffer.ReadFloat();
        experience.DiscountedReward = buffer.ReadFloat();
        experience.Reserved = buffer.ReadFloat();
        experience.NextIndex = buffer.ReadInt();
        ReadMap(buffer, experience.Observations, MapKind::Observations);
        if (version > 0) {
            ReadMap(buffer, experience.NextObservations, MapKind::Observations);
        }
        ReadMap(buffer, experience.LookAheadObservations, MapKind::Observations);
        ReadMap(buffer, experience.Actions, MapKind::Actions);
    }
}

void WriteEpisodeLists(MemoryBuffer& buffer, const std::vector<EpisodeList>& lists) {
    buffer.WriteCount(lists.size());
    for (const EpisodeList& list : lists) {
        buffer.Write(kListMarker);
        buffer.WriteCount(list.size());
        WriteExperiences(buffer, list);
    }
}

// After a failure the lists are incomplete, so the caller must check the buffer before it uses
// them.
std::vector<EpisodeList> ReadEpisodeLists(MemoryBuffer& buffer) {
    std::vector<EpisodeList> lists(buffer.ReadCount(kMinListSize));
    for (size_t i = 0; i < lists.size() && !buffer.Failed(); ++i) {
        buffer.Read<uint32_t>();  // The marker.
        lists[i].resize(buffer.ReadCount(kMinExperienceSize));
        ReadExperiences(buffer, lists[i]);
    }
    return lists;
}

/// Moves into `loaded` what it lacks, and makes the result the store's. Nothing here can fail.
template <class Pool>
void Commit(std::map<uint32_t, Pool>& loaded, std::map<uint32_t, Pool>& held) {
    // Moves over only the ids that `loaded` lacks. With loaded {1, 2} and held {2, 3}, the store
    // ends up with {1, 2, 3}, where 2 is the loaded one, and the old 2 stays in the caller's map
    // and is destroyed with it.
    loaded.merge(held);
    held.swap(loaded);
    // This includes pools that were held before, so after a load each agent's next experience
    // starts a new list or chain.
    for (auto& [agentId, pool] : held) {
        pool.CloseAll();
    }
}

}  // namespace

ResultCode AgentDataStoreSerializer::Serialize() {
    Serializer::Serialize();
    // Used for the count and again in the loop, because the count has to match the entries that
    // follow it.
    const auto hasLists = [](auto& entry) { return !entry.second.Lists().empty(); };
    buffer_.WriteCount(std::count_if(store_.episodeLists_.begin(), store_.episodeLists_.end(), hasLists));
    for (auto& entry : store_.episodeLists_) {
        if (hasLists(entry)) {
            buffer_.Write(entry.first);
            WriteEpisodeLists(buffer_, entry.second.Lists());
        }
    }
    buffer_.WriteCount(store_.agentStores_.size());
    for (const auto& [agentId, store] : store_.agentStores_) {
        buffer_.Write(agentId);
        WriteAgentStore(store);
    }
    return buffer_.GetStatus();
}

ResultCode AgentDataStoreSerializer::Deserialize() {
    Serializer::Deserialize();
    std::map<uint32_t, EpisodeLists> episodeLists;
    for (size_t left = buffer_.ReadCount(kMinAgentSize); left > 0 && !buffer_.Failed(); --left) {
        const auto agentId = buffer_.Read<uint32_t>();
        episodeLists.insert_or_assign(agentId, EpisodeLists(ReadEpisodeLists(buffer_)));
    }
    std::map<uint32_t, AgentStore> agentStores;
    for (size_t left = buffer_.ReadCount(kMinAgentSize); left > 0 && !buffer_.Failed(); --left) {
        const auto agentId = buffer_.Read<uint32_t>();
        if (std::optional<AgentStore> store = ReadAgentStore()) {
            agentStores.insert_or_assign(agentId, std::move(*store));
        }
    }
    if (!buffer_.Failed()) {
        Commit(episodeLists, store_.episodeLists_);
        Commit(agentStores, store_.agentStores_);
    }
    return buffer_.GetStatus();
}

// The agents' last insertions are left out, as they are keyed by pointers that mean nothing in
// another run. Unwritten slots are included, so the capacity alone tells the reader how many
// experiences follow.
void AgentDataStoreSerializer::WriteAgentStore(const AgentStore& store) {
    buffer_.Write(kStoreMarker);
    buffer_.Write(store.count_);
    buffer_.Write(store.position_);
    buffer_.Write(store.Capacity());
    // The length isn't written, since it follows from the capacity: 4 slots give 7 floats, or 28
    // bytes.
    buffer_.WriteBytes(store.priorityTree_.data(), store.priorityTree_.size() * sizeof(float));
    WriteExperiences(buffer_, store.records_);
}

std::optional<AgentStore> AgentDataStoreSerializer::ReadAgentStore() {
    // Leaves the status of an earlier failure in place, and reports only damage that is found
    // here.
    const auto refuse = [&](const char* reason) {
        if (!buffer_.Failed()) {
            ReportError(this, "Deserialize") << reason;
            buffer_.SetStatus(ResultCode::InvalidData);
        }
        return std::nullopt;
    };

    buffer_.Read<uint32_t>();  // The marker.
    const auto count = buffer_.Read<uint32_t>();
    const auto position = buffer_.Read<uint32_t>();
    const size_t capacity = buffer_.ReadCount(kMinExperienceSize);
    // Negative values were read as large unsigned ones and are refused too. So is a capacity of 0,
    // because no position is below it; the constructor below needs at least one slot.
    if (count > capacity || position >= capacity) {
        return refuse("Invalid count, position or capacity of a prioritized store");
    }

    AgentStore store(static_cast<int32_t>(capacity));
    store.count_ = static_cast<int32_t>(count);
    store.position_ = static_cast<int32_t>(position);
    buffer_.ReadBuffer(store.priorityTree_.data(), store.priorityTree_.size() * sizeof(float));
    ReadExperiences(buffer_, store.records_);
    // Sample uses NextIndex as a slot without checking its upper end, and a negative value ends
    // the chain. With 4 slots, -1 to 3 pass.
    const auto leavesRing = [&](const Experience& e) { return e.NextIndex < -1 || e.NextIndex >= store.Capacity(); };
    if (buffer_.Failed() || std::any_of(store.records_.begin(), store.records_.end(), leavesRing)) {
        return refuse("Invalid next index in a prioritized store");
    }
    return store;
}

}  // namespace Brackenwold

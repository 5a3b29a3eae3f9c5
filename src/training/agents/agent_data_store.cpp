/*
 * Keeps experiences by agent id, as episode lists or as a prioritized ring, and routes each call
 * to whichever holds the id. New experiences go to the ring if the id has one, otherwise to lists
 * that are created on first use, so CreateAgentStore has to run before the experiences that are to
 * be sampled by priority. Lists and rings refer to agents by pointer to continue their episodes,
 * and Forget drops those references.
 */
#include "training/agents/agent_data_store.h"

#include "core/report.h"
#include "training/agents/agent_data_store_serializer.h"

namespace Brackenwold {

// AgentStore relies on this: with a capacity of 0 its tree size, 2 * 0 - 1, would wrap around, and
// Add would take a remainder by zero.
bool AgentDataStore::ValidateParameters(const AgentDataStoreCInfo& info) {
    if (info.MaxExperiences <= 0) {
        ReportError<AgentDataStore>() << "Max experiences must be greater than 0";
        return false;
    }
    return true;
}

ResultCode AgentDataStore::Serialize(IMemoryBuffer* buffer) {
    return SerializeWith<AgentDataStoreSerializer>(*this, buffer);
}

ResultCode AgentDataStore::Deserialize(IMemoryBuffer* buffer) {
    return DeserializeWith<AgentDataStoreSerializer>(*this, buffer);
}

void AgentDataStore::ClearAllExperiences() {
    episodeLists_.clear();
    agentStores_.clear();
}

void AgentDataStore::ClearExperiences(const char* agentName) {
    if (!agentName || !*agentName) {
        Report(LogLevel::Error) << "ClearExperiences - Invalid agent name";
        return;
    }
    ClearAgentExperiences(HashString(agentName), false);
}

// The ring goes whatever the flag says, so later experiences gather in lists until
// CreateAgentStore is called again.
void AgentDataStore::ClearAgentExperiences(uint32_t agentId, bool keepUnfinishedEpisodes) {
    agentStores_.erase(agentId);
    const auto episodes = episodeLists_.find(agentId);
    if (episodes == episodeLists_.end()) {
        return;
    }
    if (keepUnfinishedEpisodes) {
        episodes->second.RemoveFinished();
    }
    if (!keepUnfinishedEpisodes || episodes->second.Lists().empty()) {
        episodeLists_.erase(episodes);
    }
}

void AgentDataStore::CreateAgentStore(uint32_t agentId) {
    // An existing ring is left as it is, and the lists are dropped only when a ring was really
    // created.
    if (agentStores_.try_emplace(agentId, maxExperiences_).second) {
        episodeLists_.erase(agentId);
    }
}

int32_t AgentDataStore::GetExperienceCount(uint32_t agentId) const {
    if (const auto store = agentStores_.find(agentId); store != agentStores_.end()) {
        return store->second.Count();
    }
    const auto episodes = episodeLists_.find(agentId);
    return episodes != episodeLists_.end() ? episodes->second.ExperienceCount() : 0;
}

std::vector<EpisodeList>& AgentDataStore::GetEpisodeLists(uint32_t agentId, int32_t& count) {
    // Adds an empty entry for an unknown id, so that there is something to refer to. The
    // serializer skips such entries.
    EpisodeLists& episodes = episodeLists_[agentId];
    count = episodes.ExperienceCount();
    return episodes.Lists();
}

void AgentDataStore::SampleExperiences(uint32_t agentId, int32_t sequenceCount, int32_t sequenceLength,
                                       std::vector<SampledExperience>& samples, std::vector<int64_t>& sequenceStarts) {
    // Emptied before the lookup, so an id without a ring yields no samples instead of those of an
    // earlier call.
    samples.clear();
    sequenceStarts.clear();
    if (const auto store = agentStores_.find(agentId); store != agentStores_.end()) {
        store->second.Sample(sequenceCount, sequenceLength, samples, sequenceStarts);
    }
}

void AgentDataStore::AddExperience(IAgentInternal* agent, const Experience& experience) {
    const uint32_t agentId = agent->GetAgentId();
    if (const auto store = agentStores_.find(agentId); store != agentStores_.end()) {
        store->second.Add(agent, experience);
    } else {
        episodeLists_[agentId].Add(agent, experience, maxExperiences_);
    }
}

void AgentDataStore::UpdatePriority(uint32_t agentId, int32_t treeIndex, float error) {
    if (const auto store = agentStores_.find(agentId); store != agentStores_.end()) {
        store->second.UpdatePriority(treeIndex, error);
    }
}

// A pointer left behind would let the agent's next experience continue the episode that has ended.
void AgentDataStore::Forget(const IAgentInternal* agent, uint32_t agentId) {
    if (const auto store = agentStores_.find(agentId); store != agentStores_.end()) {
        store->second.Close(agent);
    }
    if (const auto episodes = episodeLists_.find(agentId); episodes != episodeLists_.end()) {
        episodes->second.Close(agent);
    }
}

}  // namespace Brackenwold

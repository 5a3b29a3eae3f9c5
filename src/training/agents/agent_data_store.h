/*
 * Declares the store that agents fill and batchers read, a resource with two maps by agent id:
 * episode lists and prioritized rings. An entry in the ring map decides where the id's next
 * experiences go. EndEpisode and OnAgentNameChanged both come down to Forget, which keeps the
 * experiences but makes the agent's next one start a new list or chain.
 */
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/resource.h"
#include "training/agents/agent_data_store_internal.h"
#include "training/agents/agent_store.h"
#include "training/agents/episode_lists.h"

namespace Brackenwold {

class AgentDataStore final : public Implements<AgentDataStore, Resource, IAgentDataStoreInternal> {
public:
    static bool ValidateParameters(const AgentDataStoreCInfo& info);
    // Expects an info that ValidateParameters accepts, since the value serves unchecked as ring
    // capacity and list limit.
    explicit AgentDataStore(const AgentDataStoreCInfo& info) : Implements(info), maxExperiences_(info.MaxExperiences) {}

    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

    void ClearAllExperiences() override;
    void ClearExperiences(const char* agentName) override;

    void ClearAgentExperiences(uint32_t agentId, bool keepUnfinishedEpisodes) override;
    void CreateAgentStore(uint32_t agentId) override;
    int32_t GetExperienceCount(uint32_t agentId) const override;
    std::vector<EpisodeList>& GetEpisodeLists(uint32_t agentId, int32_t& count) override;
    void SampleExperiences(uint32_t agentId, int32_t sequenceCount, int32_t sequenceLength,
                           std::vector<SampledExperience>& samples, std::vector<int64_t>& sequenceStarts) override;
    void AddExperience(IAgentInternal* agent, const Experience& experience) override;
    void EndEpisode(IAgentInternal* agent) override { Forget(agent, agent->GetAgentId()); }
    void UpdatePriority(uint32_t agentId, int32_t treeIndex, float error) override;
    // The agent's pointer is filed under the old id, so that is the one to search.
    void OnAgentNameChanged(IAgentInternal* agent, uint32_t oldId, uint32_t /*newId*/) override {
        Forget(agent, oldId);
    }

private:
    friend class AgentDataStoreSerializer;

    /// Drops all that refers to the agent. Its experiences stay.
    void Forget(const IAgentInternal* agent, uint32_t agentId);

    // Applies to each agent id separately, not to the store as a whole.
    int32_t maxExperiences_;
    // By agent id. Cleared ids are erased, since the genetic agent trainer goes through new ones without end.
    std::map<uint32_t, EpisodeLists> episodeLists_;
    std::map<uint32_t, AgentStore> agentStores_;
};

}  // namespace Brackenwold

#pragma once

#include <cstdint>
#include <vector>

#include "brackenwold/agent.h"
#include "training/agents/agent_internal.h"
#include "training/agents/experience.h"

namespace Brackenwold {

struct SampledExperience {
    int32_t TreeIndex = 0;  ///< What `UpdatePriority` knows it by.
    float Priority = 0.0f;
    const Brackenwold::Experience* Experience = nullptr;  ///< Valid until the store changes.
};

/// The store as agents and batchers see it. An agent id keeps episode lists or, after `CreateAgentStore`, a ring of
/// experiences that are sampled by priority.
class IAgentDataStoreInternal : public Interface<IAgentDataStoreInternal, IAgentDataStore> {
public:
    /// Drops the id's ring and its lists, except on request those whose episode goes on.
    virtual void ClearAgentExperiences(uint32_t agentId, bool keepUnfinishedEpisodes) = 0;
    /// Gives the id a ring in place of its lists, unless it has one.
    virtual void CreateAgentStore(uint32_t agentId) = 0;
    virtual int32_t GetExperienceCount(uint32_t agentId) const = 0;
    /// Oldest first, and valid until the store changes. `count` becomes the number of experiences in them. Callers may
    /// write to the experiences, but not add or remove any.
    virtual std::vector<EpisodeList>& GetEpisodeLists(uint32_t agentId, int32_t& count) = 0;
    /// Draws one experience from each of `sequenceCount` equal shares of the ring's total priority, each followed by
    /// its agent's next ones up to `sequenceLength` in all. `sequenceStarts` gets the place of each draw in `samples`.
    /// Both are emptied first.
    virtual void SampleExperiences(uint32_t agentId, int32_t sequenceCount, int32_t sequenceLength,
                                   std::vector<SampledExperience>& samples, std::vector<int64_t>& sequenceStarts) = 0;
    virtual void AddExperience(IAgentInternal* agent, const Experience& experience) = 0;
    /// The agent's next experience will not continue its last one.
    virtual void EndEpisode(IAgentInternal* agent) = 0;
    /// Ignores an index that no sample has, and an error that gives no finite priority.
    virtual void UpdatePriority(uint32_t agentId, int32_t treeIndex, float error) = 0;
    virtual void OnAgentNameChanged(IAgentInternal* agent, uint32_t oldId, uint32_t newId) = 0;
};

}  // namespace Brackenwold

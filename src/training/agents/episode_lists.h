#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "training/agents/agent_internal.h"
#include "training/agents/experience.h"

namespace Brackenwold {

/// The episodes of one agent id, oldest first, and the list that each of its agents is filling.
class EpisodeLists {
public:
    EpisodeLists() = default;
    explicit EpisodeLists(std::vector<EpisodeList> lists);

    std::vector<EpisodeList>& Lists() { return lists_; }
    int32_t ExperienceCount() const { return count_; }

    /// Drops the oldest list first when `maxExperiences` are held already.
    void Add(const IAgentInternal* agent, const Experience& experience, int32_t maxExperiences);
    void Close(const IAgentInternal* agent) { openLists_.erase(agent); }
    void CloseAll() { openLists_.clear(); }
    void RemoveFinished();

private:
    std::vector<EpisodeList> lists_;
    int32_t count_ = 0;
    std::unordered_map<const IAgentInternal*, size_t> openLists_;
};

}  // namespace Brackenwold

/*
 * Groups the experiences of one agent id into episodes, though several agents may be adding to
 * them in turn. Each agent's open list is remembered by its index, so whatever removes lists also
 * has to correct those indices and the total count.
 */
#include "training/agents/episode_lists.h"

#include <utility>

namespace Brackenwold {

EpisodeLists::EpisodeLists(std::vector<EpisodeList> lists) : lists_(std::move(lists)) {
    for (const EpisodeList& list : lists_) {
        count_ += static_cast<int32_t>(list.size());
    }
}

void EpisodeLists::Add(const IAgentInternal* agent, const Experience& experience, int32_t maxExperiences) {
    // A whole episode goes, not one experience: at a limit of 5 with lists of 3 and 2, adding
    // leaves 2 + 1 = 3.
    if (count_ >= maxExperiences) {
        count_ -= static_cast<int32_t>(lists_.front().size());
        lists_.erase(lists_.begin());
        // An agent that was filling the dropped list gets a new one below. Its entry must go
        // before the indices are lowered, or 0 would wrap around.
        std::erase_if(openLists_, [](const auto& open) { return open.second == 0; });
        for (auto& [filler, index] : openLists_) {
            --index;
        }
    }
    auto open = openLists_.find(agent);
    if (open == openLists_.end()) {
        lists_.emplace_back();
        open = openLists_.emplace(agent, lists_.size() - 1).first;
    }
    lists_[open->second].push_back(experience);
    ++count_;
}

void EpisodeLists::RemoveFinished() {
    std::erase_if(openLists_, [&](const auto& open) { return IsFinished(lists_[open.second]); });
    // Holds, for each list, how many kept ones precede it. For kept, finished, kept this is 0, 1,
    // 1, so an agent filling list 2 moves to list 1.
    std::vector<size_t> newIndices;
    size_t keptCount = 0;
    for (const EpisodeList& list : lists_) {
        newIndices.push_back(keptCount);
        keptCount += IsFinished(list) ? 0 : 1;
    }
    for (auto& [filler, index] : openLists_) {
        index = newIndices[index];
    }
    // Has to come before the lists are erased, while their sizes can still be read.
    for (const EpisodeList& list : lists_) {
        count_ -= IsFinished(list) ? static_cast<int32_t>(list.size()) : 0;
    }
    std::erase_if(lists_, IsFinished);
}

}  // namespace Brackenwold

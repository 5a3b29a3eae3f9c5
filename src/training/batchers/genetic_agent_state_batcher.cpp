/*
 * Totals the rewards of each chromosome's agents and calls train once per chromosome.
 * UpdateRewards adds the stored episodes of mapped agents to pendingRewards_, by way of
 * TakeEpisodes and SumRewards, and trains the curiosity module if there is one; ProcessBatches
 * then moves the pending sums to chromosomeRewards_, which the getters read. Summing does not
 * remove experiences, so ClearAgentExperiences has to run between successful updates, or the same
 * episodes are counted twice.
 */
#include "training/batchers/genetic_agent_state_batcher.h"

#include <algorithm>
#include <utility>

#include "core/report.h"

namespace Brackenwold {

GeneticAgentStateBatcher::GeneticAgentStateBatcher(const GeneticAgentStateBatcherCInfo& info)
    : Implements(info),
      curiosityModule_(info.CuriosityModule),
      curiosityTrainEpochs_(curiosityModule_ ? info.CuriosityTrainEpochs : 0),
      gamma_(info.Gamma),
      averageRewardsPerEpisode_(info.AverageRewardsPerEpisode) {
    if (curiosityModule_) {
        curiosityModule_->AddActionEntries(actionEntries_);
    }
}

bool GeneticAgentStateBatcher::ProcessBatches(const std::function<void()>& train) {
    if (!UpdateRewards(false)) {
        return false;
    }
    // The emptied entries stay, so that a position that was played before and is not now counts as unplayed.
    for (auto& [chromosome, sums] : pendingRewards_) {
        chromosomeRewards_[chromosome] = std::exchange(sums, {});
    }
    for (const auto& [chromosome, sums] : chromosomeRewards_) {
        // Set before the call, because GetCurrentTotalReward answers for this chromosome while
        // train runs.
        currentChromosome_ = chromosome;
        train();
    }
    return true;
}

void GeneticAgentStateBatcher::MapAgentToChromosome(IAgent* agent, int32_t chromosome) {
    auto* mapped = Cast<IAgentInternal>(agent);
    if (!mapped) {
        ReportError(this) << "Invalid agent";
        return;
    }
    agentChromosomes_[mapped->GetAgentId()] = {chromosome, mapped};
}

bool GeneticAgentStateBatcher::UpdateRewards(bool finishedEpisodesOnly) {
    const std::vector<AgentEpisodes> agents = TakeEpisodes(finishedEpisodesOnly);
    // A copy, because the experiences of a failed update are counted again by the next.
    RewardMap rewards = pendingRewards_;
    for (const AgentEpisodes& episodes : agents) {
        if (!SumRewards(episodes, rewards[episodes.Chromosome])) {
            return false;
        }
    }
    // Starts after all rewards are summed, so that no agent is rated by a module already trained
    // on this update's episodes.
    for (int32_t epoch = 0; epoch < curiosityTrainEpochs_; ++epoch) {
        for (const AgentEpisodes& episodes : agents) {
            // The row matrices are shared by the agents, so each agent's rows are written again
            // before its training.
            if (!SetCuriosityInput(episodes)) {
                return false;
            }
            curiosityModule_->Train();
        }
    }
    pendingRewards_ = std::move(rewards);
    return true;
}

void GeneticAgentStateBatcher::ClearAgentExperiences(bool keepUnfinishedEpisodes) {
    for (const auto& [agentId, mapping] : agentChromosomes_) {
        dataStore_->ClearAgentExperiences(agentId, keepUnfinishedEpisodes);
    }
    // Mapping gives an agent a new id, so without this a long run would gather ids that nobody stores under.
    std::erase_if(agentChromosomes_, [&](const auto& entry) {
        const ObjectPtr<IAgentInternal> agent = entry.second.Agent.Lock();
        // An old id stays while the store has experiences for it, such as an unfinished episode
        // that was kept, so that these still count for the chromosome.
        return (!agent || agent->GetAgentId() != entry.first) && dataStore_->GetExperienceCount(entry.first) == 0;
    });
}

float GeneticAgentStateBatcher::GetCurrentTotalReward() const {
    // Without episodes this is -kNoLoss and not 0, which could be a real total.
    return Read(currentChromosome_, &ChromosomeRewards::DiscountedTotalSum, -kNoLoss);
}

float GeneticAgentStateBatcher::GetSumRawRewards(int32_t chromosome, bool discounted) const {
    return Read(chromosome, discounted ? &ChromosomeRewards::DiscountedRawSum : &ChromosomeRewards::RawSum, 0.0f);
}

float GeneticAgentStateBatcher::GetCuriosityRewards(int32_t chromosome, bool discounted) const {
    return Read(chromosome, discounted ? &ChromosomeRewards::DiscountedCuriositySum : &ChromosomeRewards::CuriositySum,
                0.0f);
}

void GeneticAgentStateBatcher::RemapChromosomes(IGeneticTrainer* trainer) {
    // Copied because positions are overwritten while others are still to be read: with last
    // indices 1 and 0, position 1 would otherwise get its own sums back. An index without sums
    // gives an empty entry, which Read treats as unplayed.
    RewardMap old = chromosomeRewards_;
    for (int32_t i = 0; i < trainer->GetPopulationCount(); ++i) {
        chromosomeRewards_[i] = old[trainer->GetChromosomeLastIndex(i)];
    }
}

std::vector<GeneticAgentStateBatcher::AgentEpisodes> GeneticAgentStateBatcher::TakeEpisodes(
    bool finishedEpisodesOnly) const {
    std::vector<AgentEpisodes> agents;
    for (const auto& [agentId, mapping] : agentChromosomes_) {
        AgentEpisodes episodes{mapping.Chromosome, {}, 0};
        int32_t storedCount = 0;
        for (EpisodeList& list : dataStore_->GetEpisodeLists(agentId, storedCount)) {
            if (!finishedEpisodesOnly || IsFinished(list)) {
                // A pointer and not a copy, because SumRewards writes to the experiences in the
                // store.
                episodes.Lists.push_back(&list);
                episodes.ExperienceCount += static_cast<int32_t>(list.size());
            }
        }
        // SetCuriosityInput relies on this, as it looks for a first experience without checking
        // that there is one.
        if (episodes.ExperienceCount > 0) {
            agents.push_back(std::move(episodes));
        }
    }
    return agents;
}

bool GeneticAgentStateBatcher::SumRewards(const AgentEpisodes& episodes, ChromosomeRewards& sums) {
    if (curiosityModule_ && !SetCuriosityInput(episodes)) {
        return false;
    }
    const FloatMatrix* curiosityRewards = curiosityModule_ ? &curiosityModule_->CalculateRewards() : nullptr;

    int32_t firstRow = 0;
    for (EpisodeList* list : episodes.Lists) {
        ChromosomeRewards ofList;
        // Runs backwards, so each discounted sum needs only that of the following step. Rewards 1,
        // 2, 4 with gamma 0.5 give 4, then 2 + 2 = 4, then 1 + 2 = 3.
        for (auto i = static_cast<int32_t>(list->size()); i-- > 0;) {
            Experience& experience = (*list)[i];
            float curiosity = 0.0f;
            if (curiosityRewards && !experience.NextObservations.IsEmpty()) {
                // SetCuriosityInput numbered the rows across lists: after a list of 3, step 1 of
                // the next is row 4. The sums read Reward and not the overwritten
                // DiscountedReward, so repeating a failed update does not distort them.
                curiosity = experience.DiscountedReward = (*curiosityRewards)(firstRow + i, 0);
                ofList.CuriositySum += curiosity;
                ofList.DiscountedCuriositySum = curiosity + gamma_ * ofList.DiscountedCuriositySum;
            }
            ofList.RawSum += experience.Reward;
            ofList.DiscountedRawSum = experience.Reward + gamma_ * ofList.DiscountedRawSum;
            ofList.DiscountedTotalSum = (experience.Reward + curiosity) + gamma_ * ofList.DiscountedTotalSum;
        }
        firstRow += static_cast<int32_t>(list->size());

        sums.RawSum += ofList.RawSum;
        sums.DiscountedRawSum += ofList.DiscountedRawSum;
        sums.CuriositySum += ofList.CuriositySum;
        sums.DiscountedCuriositySum += ofList.DiscountedCuriositySum;
        sums.DiscountedTotalSum += ofList.DiscountedTotalSum;
        ++sums.EpisodeCount;
    }
    return true;
}

bool GeneticAgentStateBatcher::SetCuriosityInput(const AgentEpisodes& episodes) {
    const auto hasRows = [](const EpisodeList* list) { return !list->empty(); };
    const ValueMap& first =
        (*std::find_if(episodes.Lists.begin(), episodes.Lists.end(), hasRows))->front().Observations;
    const int32_t rowCount = episodes.ExperienceCount;
    if (!ZeroRows(observationRows_, rowCount, first) || !ZeroRows(nextObservationRows_, rowCount, first) ||
        !ZeroRows(actionEntries_, rowCount)) {
        return false;
    }

    sessionStarts_.clear();
    int32_t row = 0;
    for (const EpisodeList* list : episodes.Lists) {
        sessionStarts_.push_back(row);
        for (const Experience& e : *list) {
            // A last step has no next observations, so its own fill the row, and SumRewards skips
            // the curiosity reward of that row.
            const ValueMap& next = e.NextObservations.IsEmpty() ? e.Observations : e.NextObservations;
            if (!SetRow(row, observationRows_, e.Observations) || !SetRow(row, nextObservationRows_, next) ||
                !SetActionRow(actionEntries_, row, e.Actions)) {
                return false;
            }
            ++row;
        }
    }
    return curiosityModule_->SetInput(observationRows_, nextObservationRows_, actionEntries_, sessionStarts_);
}

float GeneticAgentStateBatcher::Read(int32_t chromosome, float ChromosomeRewards::*sum, float withoutEpisodes) const {
    const auto found = chromosomeRewards_.find(chromosome);
    if (found == chromosomeRewards_.end() || found->second.EpisodeCount == 0) {
        return withoutEpisodes;
    }
    // A sum of 12 over 4 episodes reads as 3 when averaging and as 12 otherwise. The count cannot
    // be 0 here.
    return found->second.*sum / static_cast<float>(averageRewardsPerEpisode_ ? found->second.EpisodeCount : 1);
}

}  // namespace Brackenwold

#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "brackenwold/trainers.h"
#include "core/object_factory.h"
#include "training/batchers/agent_state_batcher.h"
#include "training/curiosity/curiosity_module_internal.h"

namespace Brackenwold {

/// Turns the rewards of agents into the fitness of the chromosomes that they played. `ProcessBatches` counts all that
/// is stored, closes the sums and calls its function once for each chromosome that has any.
class IGeneticAgentStateBatcherInternal
    : public Interface<IGeneticAgentStateBatcherInternal, IAgentStateBatcherInternal> {
public:
    /// Credits the experiences under the agent's present id to that chromosome alone.
    virtual void MapAgentToChromosome(IAgent* agent, int32_t chromosome) = 0;
    /// Adds the stored experiences to the open sums and trains the curiosity module on them. A failure adds nothing.
    virtual bool UpdateRewards(bool finishedEpisodesOnly) = 0;
    virtual void ClearAgentExperiences(bool keepUnfinishedEpisodes) = 0;

    /// For the function given to `ProcessBatches`. The reward is -100000 for a chromosome without episodes.
    virtual float GetCurrentTotalReward() const = 0;
    virtual int32_t GetCurrentChromosome() const = 0;

    /// From the closed sums; 0 for a chromosome without episodes.
    virtual float GetSumRawRewards(int32_t chromosome, bool discounted) const = 0;
    virtual float GetCuriosityRewards(int32_t chromosome, bool discounted) const = 0;
    /// Moves the closed sums to where the trainer's last step has put their chromosomes.
    virtual void RemapChromosomes(IGeneticTrainer* trainer) = 0;
};

struct GeneticAgentStateBatcherCInfo : AgentStateBatcherCInfo {
    ICuriosityModule* CuriosityModule = nullptr;
    int32_t CuriosityTrainEpochs = 1;
    float Gamma = 0.99f;
    bool AverageRewardsPerEpisode = true;
};

class GeneticAgentStateBatcher final
    : public Implements<GeneticAgentStateBatcher, AgentStateBatcher, IGeneticAgentStateBatcherInternal> {
public:
    explicit GeneticAgentStateBatcher(const GeneticAgentStateBatcherCInfo& info);

    bool ProcessBatches(const std::function<void()>& train) override;

    void MapAgentToChromosome(IAgent* agent, int32_t chromosome) override;
    bool UpdateRewards(bool finishedEpisodesOnly) override;
    void ClearAgentExperiences(bool keepUnfinishedEpisodes) override;
    float GetCurrentTotalReward() const override;
    int32_t GetCurrentChromosome() const override { return currentChromosome_; }
    float GetSumRawRewards(int32_t chromosome, bool discounted) const override;
    float GetCuriosityRewards(int32_t chromosome, bool discounted) const override;
    void RemapChromosomes(IGeneticTrainer* trainer) override;

    size_t MappingCount() const { return agentChromosomes_.size(); }

private:
    /// Sums over episode lists. Discounting starts anew with each list.
    struct ChromosomeRewards {
        float RawSum = 0.0f;
        float DiscountedRawSum = 0.0f;
        float CuriositySum = 0.0f;
        float DiscountedCuriositySum = 0.0f;
        float DiscountedTotalSum = 0.0f;
        int32_t EpisodeCount = 0;
    };
    using RewardMap = std::map<int32_t, ChromosomeRewards>;

    struct Mapping {
        int32_t Chromosome = 0;
        WeakPtr<IAgentInternal> Agent;
    };

    /// The lists of one agent that an update counts. They hold at least one experience.
    struct AgentEpisodes {
        int32_t Chromosome = 0;
        std::vector<EpisodeList*> Lists;
        int32_t ExperienceCount = 0;
    };

    std::vector<AgentEpisodes> TakeEpisodes(bool finishedEpisodesOnly) const;
    bool SumRewards(const AgentEpisodes& episodes, ChromosomeRewards& sums);
    bool SetCuriosityInput(const AgentEpisodes& episodes);
    float Read(int32_t chromosome, float ChromosomeRewards::*sum, float withoutEpisodes) const;

    ObjectPtr<ICuriosityModuleInternal> curiosityModule_;
    int32_t curiosityTrainEpochs_;
    float gamma_;
    bool averageRewardsPerEpisode_;

    RowMap observationRows_;
    RowMap nextObservationRows_;
    ActionEntries actionEntries_;

    std::map<uint32_t, Mapping> agentChromosomes_;  // By agent id.
    int32_t currentChromosome_ = 0;
    RewardMap pendingRewards_;
    RewardMap chromosomeRewards_;
};

}  // namespace Brackenwold

/*
 * Wraps a genetic trainer so that callers deal in rewards while the inner trainer minimizes
 * losses. Most calls are forwarded unchanged once the inner trainer is known to exist, and without
 * one they report an error and return a fallback value. Losses change sign on the way in and again
 * on the way out, and the batcher supplies them from agent data. Use it by initializing the
 * population, mapping agents to chromosomes, letting them gather experiences and then calling
 * Step.
 */
#pragma once

#include <cstdint>
#include <string>

#include "brackenwold/genetic_agent_trainer.h"
#include "core/report.h"
#include "core/resource.h"
#include "training/batchers/genetic_agent_state_batcher.h"

namespace Brackenwold {

/// Gives an inner genetic trainer the negated rewards of agents as its losses, and passes all else on to it.
class GeneticAgentTrainer final : public Implements<GeneticAgentTrainer, Resource, IGeneticAgentTrainer> {
public:
    static bool ValidateParameters(const GeneticAgentTrainerCInfo& info);
    explicit GeneticAgentTrainer(const GeneticAgentTrainerCInfo& info);

    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

    ObjectPtr<IAgent> CreateAgent() override;
    void MapAgentToChromosome(IAgent* agent, int32_t chromosome) override;
    float GetSumRawRewards(int32_t chromosome, bool discounted) const override;
    float GetCuriosityRewards(int32_t chromosome, bool discounted) const override;
    void ProcessAgentData(bool finishedEpisodesOnly) override;
    void Step() override;
    void SetLoss(int32_t index, float loss) override;

    // Negating again gives back the reward: an inner loss of -12 is returned as 12. With
    // GeneticTrainer inside, this call also sorts the population, so indices obtained earlier may
    // then refer to other chromosomes.
    float GetLoss() override { return HasTrainer() ? -trainer_->GetLoss() : kNoLoss; }
    // Unlike the overload without an index, this one leaves the order of the population alone.
    float GetLoss(int32_t index) const override { return HasTrainer() ? -trainer_->GetLoss(index) : kNoLoss; }
    int32_t GetGenerationCount() const override { return HasTrainer() ? trainer_->GetGenerationCount() : 0; }
    int32_t GetPopulationCount() const override { return HasTrainer() ? trainer_->GetPopulationCount() : 0; }
    // The -1 cannot be mistaken for a real deviation, which is not negative.
    float GetMutationStandardDeviation() const override {
        return HasTrainer() ? trainer_->GetMutationStandardDeviation() : -1.0f;
    }
    int32_t GetChromosomeLastIndex(int32_t index) const override {
        return HasTrainer() ? trainer_->GetChromosomeLastIndex(index) : -1;
    }
    void SetTrainingMethod(const TrainingMethod& method) override {
        Forward([&] { trainer_->SetTrainingMethod(method); });
    }
    void SetTrainingInfo(const GeneticTrainingInfo& info) override {
        Forward([&] { trainer_->SetTrainingInfo(info); });
    }
    void Initialize(const GeneticInitializeInfo& info) override {
        Forward([&] { trainer_->Initialize(info); });
    }
    void SortPopulation() override {
        Forward([&] { trainer_->SortPopulation(); });
    }
    void SetChromosome(int32_t index) override {
        Forward([&] { trainer_->SetChromosome(index); });
    }
    void SetBestChromosome() override {
        Forward([&] { trainer_->SetBestChromosome(); });
    }
    void CopyOutChromosome(int32_t index, IGraph* graph) override {
        Forward([&] { trainer_->CopyOutChromosome(index, graph); });
    }
    void CopyOutBestChromosome(IGraph* graph) override {
        Forward([&] { trainer_->CopyOutBestChromosome(graph); });
    }
    void CopyOutTopAverage(float count, IGraph* graph, bool weighted) override {
        Forward([&] { trainer_->CopyOutTopAverage(count, graph, weighted); });
    }

private:
    friend class GeneticAgentTrainerSerializer;

    /// Reports as its caller when there is none.
    bool HasTrainer(SourceLocation where = {}) const;

    // The operation runs at most once and before Forward returns, so the lambdas above may capture
    // their arguments by reference. The location defaults at the call, which makes the report name
    // the public method.
    template <class Operation>
    void Forward(Operation operation, SourceLocation where = {}) {
        if (HasTrainer(where)) {
            operation();
        }
    }

    ObjectPtr<IGeneticTrainer> trainer_;  // Null when the graph has nothing to train.
    // Holds the agent-to-chromosome mapping and the reward sums, none of which the serializer
    // writes.
    ObjectPtr<IGeneticAgentStateBatcherInternal> batcher_;
    ObjectPtr<IAgentDataStore> dataStore_;
    // Includes the curiosity module's action names when there is such a module.
    NodeNameSet policyNodeNames_;
    // The common first part of the names that MapAgentToChromosome gives to agents.
    std::string agentName_;
};

}  // namespace Brackenwold

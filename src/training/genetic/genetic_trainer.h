#pragma once

#include <cstdint>
#include <vector>

#include "core/memory_buffer.h"
#include "graph/layers/genetic_operation.h"
#include "training/trainers/loss_trainer.h"

namespace Brackenwold {

/// Searches for weights by selection, crossover and mutation. A chromosome is a graph record: to be changed it is read
/// into a working copy of the graph and written back.
class GeneticTrainer final : public Implements<GeneticTrainer, LossTrainer, IGeneticTrainer> {
public:
    explicit GeneticTrainer(const GeneticTrainerCInfo& info);

    /// A record that is refused changes nothing.
    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

    float GetLoss() override;
    float GetLoss(int32_t index) const override;
    void Initialize(const GeneticInitializeInfo& info) override;
    void Step() override;
    int32_t GetPopulationCount() const override { return static_cast<int32_t>(state_.Population.size()); }
    void SortPopulation() override;
    float GetMutationStandardDeviation() const override { return state_.Settings.Mutation.StandardDeviation; }
    int32_t GetChromosomeLastIndex(int32_t index) const override;
    void SetChromosome(int32_t index) override;
    void SetBestChromosome() override;
    void CopyOutChromosome(int32_t index, IGraph* graph) override;
    void CopyOutBestChromosome(IGraph* graph) override;
    void CopyOutTopAverage(float count, IGraph* graph, bool weighted) override;
    void SetLoss(int32_t index, float loss) override;
    void SetTrainingInfo(const GeneticTrainingInfo& info) override;

private:
    friend class GeneticTrainerSerializer;

    struct Chromosome {
        int32_t LastIndex = -1;
        float Loss = kNoLoss;
        ObjectPtr<MemoryBuffer> Weights;
        std::vector<GeneticOperation> Operations;  // One per trainable node.
    };

    /// What reading a record replaces, apart from the generation count.
    struct State {
        GeneticInitializeInfo InitializeInfo;
        GeneticTrainingInfo Settings;  // Its mutation's standard deviation is the adapted one.
        float MaxStandardDeviation = 1.0f;
        int32_t FailureCount = 0;
        int32_t SuccessCount = 0;
        std::vector<GeneLayout> Layouts;
        std::vector<Chromosome> Population;
    };

    struct WorkingGraph {
        ObjectPtr<IGraphInternal> Graph;  // Null if the graph could not be copied; the population then stays empty.
        Parameters Nodes;
    };

    /// The fraction `count` of `total`, or the magnitude of a negative `count`; always within [0, total].
    static int32_t TruncatedCount(float count, int32_t total);
    static int32_t RoundedCount(float count, int32_t total);
    /// The graph logs its own failures.
    static ResultCode LoadChromosome(IGraphInternal& graph, const Chromosome& chromosome);
    static bool SaveChromosome(IGraphInternal& graph, Chromosome& chromosome);

    bool Contains(int32_t index) const { return index >= 0 && index < GetPopulationCount(); }
    WorkingGraph MakeWorkingGraph() const;
    bool RandomizeChromosome(Chromosome& chromosome);
    void AverageInto(IGraphInternal& graph, int32_t count, bool weighted);

    // One generation. In the sorted population, the children take the places from `EliteCount` up to `KeptCount`.
    int32_t EliteCount() const;
    int32_t KeptCount() const;
    void MakeGeneration();
    void EvaluatePopulation();
    void UpdateMutationStandardDeviation();
    void ScoreChanges();
    void BreedChildren();
    void MutateChromosome(Chromosome& chromosome);
    void MutateNode(Chromosome& chromosome, size_t node);
    void UpdateLossStatistics();

    WorkingGraph first_;
    WorkingGraph second_;  // Holds the second parent during crossover.
    State state_;
    bool isLoaded_ = false;
    float lossMean_ = 0.0f;
    float lossStandardDeviation_ = 0.0f;
};

}  // namespace Brackenwold

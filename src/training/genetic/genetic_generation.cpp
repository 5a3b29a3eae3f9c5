// How the genetic trainer makes one generation from the last.

#include <algorithm>
#include <cmath>
#include <random>
#include <span>

#include "brackenwold/random.h"
#include "core/exception_barrier.h"
#include "graph/graph_node.h"
#include "training/genetic/genetic_trainer.h"

namespace Brackenwold {
namespace {

// The two factors do not cancel: one increase and one decrease leave 1.1 * 0.9 = 0.99 of the
// deviation.
constexpr float kSuccessFactor = 1.1f;
constexpr float kFailureFactor = 0.9f;

/// `count` must be positive.
int32_t DrawIndex(int32_t count) {
    // Both bounds are inclusive, hence count - 1; a count of 0 would give an invalid range.
    std::uniform_int_distribution<int> anyIndex(0, count - 1);
    return GetRandom(anyIndex);
}

// Stops at INT32_MAX, since going past it would be signed overflow.
void Increment(int32_t& count) {
    count += count < INT32_MAX ? 1 : 0;
}

}  // namespace

// After sorting, the places below this count pass into the next generation unchanged.
int32_t GeneticTrainer::EliteCount() const {
    return TruncatedCount(state_.Settings.KeepUnchangedCount, GetPopulationCount());
}

// With 8 chromosomes, 0.25 to keep unchanged and 0.125 to randomize, EliteCount is 2 and KeptCount
// is 7. Places 0 and 1 stay, 2 to 6 are bred and mutated, and 7 is drawn afresh. If the two
// settings overlap, randomizing wins, because it covers every place from KeptCount on.
int32_t GeneticTrainer::KeptCount() const {
    return GetPopulationCount() - TruncatedCount(state_.Settings.RandomizeCount, GetPopulationCount());
}

void GeneticTrainer::Step() {
    if (!state_.Population.empty()) {
        Guard([&] { MakeGeneration(); });
    }
}

void GeneticTrainer::MakeGeneration() {
    // Without a loss node the losses must have been set through SetLoss before the step.
    if (lossNode_) {
        EvaluatePopulation();
    }
    std::vector<Chromosome>& population = state_.Population;
    for (int32_t i = 0; i < GetPopulationCount(); ++i) {
        // Recorded before sorting, so that afterwards each place tells where its chromosome stood.
        // The adaptation below and GetChromosomeLastIndex both read it.
        population[i].LastIndex = i;
    }
    SortPopulation();
    if (state_.Settings.Mutation.AdaptStandardDeviation) {
        UpdateMutationStandardDeviation();
    }
    // Scoring needs the new losses together with the mean of the previous generation, so it runs
    // before UpdateLossStatistics replaces that mean. It also comes before breeding, which clears
    // the children's recorded changes.
    ScoreChanges();
    BreedChildren();
    for (int32_t i = EliteCount(); i < KeptCount(); ++i) {
        MutateChromosome(population[i]);
    }
    for (int32_t i = KeptCount(); i < GetPopulationCount(); ++i) {
        RandomizeChromosome(population[i]);
    }
    UpdateLossStatistics();
    generationCount_ = GenerationAfter(1);
}

void GeneticTrainer::EvaluatePopulation() {
    // The loss's own context; a host's loss, which does not name one, is taken to be on the trainer's.
    const auto* ownLoss = Cast<GraphNode>(lossNode_.Get());
    IEngineContext& context = ownLoss ? ownLoss->Context() : *context_;
    const TrainingScope scope(*this);
    for (Chromosome& chromosome : state_.Population) {
        MeanLoss loss;
        if (LoadChromosome(*graph_, chromosome) == ResultCode::Success) {
            // The row count goes along with each batch's loss, so that a short batch need not
            // weigh as much as a full one.
            GatherTrainingBatches([&](const std::vector<int64_t>& /*rows*/, int32_t rowCount) {
                if (const FloatMatrix& result = context.ExecuteGraph(lossNode_.Get()); !result.IsEmpty()) {
                    loss.Add(result(0, 0), rowCount);
                }
            });
        }
        chromosome.Loss = loss.Get();
    }
}

// A step is a success if a chromosome from outside the former elite has reached the top
// performers, and a failure if not. The population must be sorted and not empty.
void GeneticTrainer::UpdateMutationStandardDeviation() {
    const int32_t eliteCount = EliteCount();
    const int32_t topCount = std::max(TruncatedCount(state_.Settings.TopPerformerCount, GetPopulationCount()), 1);
    const auto& population = state_.Population;
    const auto isNewcomer = [&](const Chromosome& chromosome) { return chromosome.LastIndex >= eliteCount; };
    // On a plateau, too, the search should widen.
    const bool isPlateau = Contains(eliteCount) && population.front().Loss == population[eliteCount].Loss;
    if (isPlateau || std::any_of(population.begin(), population.begin() + topCount, isNewcomer)) {
        // Each outcome clears the other's count, so the thresholds apply to unbroken runs. With
        // SuccessesToIncrease at 3, the third success in a row turns 0.5 into 0.55 and starts the
        // count anew.
        Increment(state_.SuccessCount);
        state_.FailureCount = 0;
    } else {
        Increment(state_.FailureCount);
        state_.SuccessCount = 0;
    }

    GeneticMutationInfo& mutation = state_.Settings.Mutation;
    if (state_.SuccessCount >= mutation.SuccessesToIncrease) {
        mutation.StandardDeviation *= kSuccessFactor;
        state_.SuccessCount = 0;
    } else if (state_.FailureCount >= mutation.FailuresToDecrease) {
        mutation.StandardDeviation *= kFailureFactor;
        state_.FailureCount = 0;
    }
    // The maximum is applied last and so wins if the minimum lies above it. std::clamp would be
    // undefined with its bounds crossed like that.
    mutation.StandardDeviation =
        std::min(std::max(mutation.StandardDeviation, mutation.MinStandardDeviation), state_.MaxStandardDeviation);
}

/// Rates each chromosome's changes by how far its loss lies below the mean of the generation before.
void GeneticTrainer::ScoreChanges() {
    for (Chromosome& chromosome : std::span(state_.Population).first(KeptCount())) {
        // With a mean of 2, a deviation of 0.5 and a loss of 1, the score is 2; a loss above the
        // mean scores below 0. A deviation of 0 or NaN gives a score of 0.
        const float score =
            lossStandardDeviation_ > 0.0f ? (lossMean_ - chromosome.Loss) / lossStandardDeviation_ : 0.0f;
        for (GeneticOperation& operation : chromosome.Operations) {
            operation.SetScore(score);
            operation.DecayGeneWeights();
            operation.RebuildDistributions();
        }
    }
}

void GeneticTrainer::BreedChildren() {
    const GeneticCrossoverInfo& crossover = state_.Settings.Crossover;
    std::normal_distribution<float> standardNormal;
    // The size of a normal draw is used as a fraction of the population, which favours the best
    // places. A draw of -1.5 with a deviation of 0.25 gives 0.375, which is index 3 among 8.
    // Fractions beyond the end fall on the last chromosome.
    const auto drawParent = [&] {
        const float fraction = std::abs(GetRandom(standardNormal) * crossover.ParentSelectionStandardDeviation);
        return std::min(RoundedCount(fraction, GetPopulationCount()), GetPopulationCount() - 1);
    };

    // From the last, so that the likelier parents are replaced later.
    for (int32_t i = KeptCount() - 1; i >= EliteCount(); --i) {
        const int32_t a = drawParent();
        const int32_t b = drawParent();
        Chromosome& child = state_.Population[i];
        // The population is sorted by loss, so the lower index is the better parent. Both draws
        // may give the same chromosome, which is then mixed with itself.
        const Chromosome& better = state_.Population[std::min(a, b)];
        Chromosome& worse = state_.Population[std::max(a, b)];
        // Both parents' weights are in the working graphs before the child is saved, so the
        // child's own place may be one of the parents.
        LoadChromosome(*first_.Graph, better);
        LoadChromosome(*second_.Graph, worse);
        for (size_t node = 0; node < first_.Nodes.size(); ++node) {
            child.Operations[node].ClearChanges();
            child.Operations[node].CopyGeneWeights(better.Operations[node]);
            // The donor's record chooses the genes, and remembers them.
            first_.Nodes[node]->MixWeights(second_.Nodes[node].Get(), crossover, worse.Operations[node]);
        }
        // Only weights and operations are replaced. LastIndex still tells where the replaced
        // chromosome stood.
        SaveChromosome(*first_.Graph, child);
    }
}

void GeneticTrainer::MutateChromosome(Chromosome& chromosome) {
    LoadChromosome(*first_.Graph, chromosome);
    const auto nodeCount = static_cast<int32_t>(first_.Nodes.size());
    const float setting = state_.Settings.Mutation.NodeCount;
    // Zero means every node once. Otherwise nodes are drawn with replacement: 0.5 of 6 nodes makes
    // 3 draws, -2 makes 2 draws, and a node may be hit twice. At least one draw is made.
    if (setting == 0.0f) {
        for (int32_t node = 0; node < nodeCount; ++node) {
            MutateNode(chromosome, node);
        }
    } else {
        for (int32_t left = std::max(RoundedCount(setting, nodeCount), 1); left > 0; --left) {
            MutateNode(chromosome, DrawIndex(nodeCount));
        }
    }
    SaveChromosome(*first_.Graph, chromosome);
}

void GeneticTrainer::MutateNode(Chromosome& chromosome, size_t node) {
    ITrainableParameter& parameter = *first_.Nodes[node];
    GeneticOperation& operation = chromosome.Operations[node];
    // A copy, so that resolving Auto for this node does not change the setting for the next, which
    // may be of another kind.
    GeneticMutationInfo mutation = state_.Settings.Mutation;
    if (mutation.Target == GeneticTarget::Auto) {
        mutation.Target = parameter.GetTrainableKind();
    }
    if (mutation.Target != GeneticTarget::Neurons) {
        parameter.Mutate(-1, mutation, operation);
        return;
    }
    const int32_t neuronCount = parameter.GetNeuronCount();
    // Neurons are drawn with replacement too, so 0.25 of 8 makes 2 draws that may hit the same
    // one. A count that rounds to 0 still mutates one.
    for (int32_t left = std::max(RoundedCount(mutation.MutateCount, neuronCount), 1); left > 0; --left) {
        parameter.Mutate(DrawIndex(neuronCount), mutation, operation);
    }
}

/// Children still carry the losses of those they replaced, so this describes the generation just evaluated.
void GeneticTrainer::UpdateLossStatistics() {
    // Chromosomes that were just randomized are left out, as ScoreChanges leaves them out.
    const auto kept = std::span(state_.Population).first(KeptCount());
    // At least 1, so that a population that is randomized entirely does not divide by zero.
    const auto count = static_cast<float>(std::max<size_t>(kept.size(), 1));
    float sum = 0.0f;
    for (const Chromosome& chromosome : kept) {
        sum += chromosome.Loss;
    }
    lossMean_ = sum / count;
    float sumOfSquares = 0.0f;
    for (const Chromosome& chromosome : kept) {
        sumOfSquares += (chromosome.Loss - lossMean_) * (chromosome.Loss - lossMean_);
    }
    // A NaN loss makes both results NaN, and ScoreChanges then falls back to a score of 0.
    lossStandardDeviation_ = std::sqrt(sumOfSquares / count);
}

}  // namespace Brackenwold

// The population and its settings. Making a generation is in genetic_generation.cpp.

#include "training/genetic/genetic_trainer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/exception_barrier.h"
#include "core/object_factory.h"
#include "core/report.h"

namespace Brackenwold {
namespace {

// The limit is applied in double, which holds every int32_t exactly, and before the cast, because
// casting a float that is out of range is undefined.
int32_t ClampCount(float count, int32_t total) {
    return count > 0.0f ? static_cast<int32_t>(std::min<double>(count, total)) : 0;  // NaN gives 0.
}

// AverageInto pairs two such lists by position, so the order must depend on nothing but the order
// of the nodes.
std::vector<FloatMatrix*> WeightsThenBiases(const std::vector<ObjectPtr<ITrainableParameter>>& nodes) {
    std::vector<FloatMatrix*> tensors;
    for (const auto& node : nodes) {
        node->GetWeightTensors(tensors);
        node->GetBiasTensors(tensors);
    }
    return tensors;
}

}  // namespace

// A count from 0 up is a fraction of the total and a negative one is an absolute number: 0.3 of 7
// gives 2, while -3 gives 3. So 1.0 means all and -1.0 means one. The result stays between 0 and
// the total.
int32_t GeneticTrainer::TruncatedCount(float count, int32_t total) {
    return ClampCount(count >= 0.0f ? count * static_cast<float>(total) : -count, total);
}

// Differs from TruncatedCount only for fractions: 0.3 of 9 is 2.7, which gives 3 here and 2 there.
// Negative counts are truncated in both, so -2.7 gives 2.
int32_t GeneticTrainer::RoundedCount(float count, int32_t total) {
    return ClampCount(count >= 0.0f ? std::round(count * static_cast<float>(total)) : -count, total);
}

// The base is initialized first because MakeWorkingGraph copies the graph it holds. The first
// working graph is where chromosomes are built, mutated and averaged; the second holds the other
// parent during crossover.
GeneticTrainer::GeneticTrainer(const GeneticTrainerCInfo& info)
    : Implements(info, info.Loss), first_(MakeWorkingGraph()), second_(MakeWorkingGraph()) {
    BuildGeneLayouts(state_.Layouts, first_.Nodes, state_.Settings.Crossover.SwapWholeNeurons);
}

/// Its record must fit the trained graph, so layers that are instances there are instances here too. A plain deep
/// copy would give weights of their own to those whose source lies outside the graph.
GeneticTrainer::WorkingGraph GeneticTrainer::MakeWorkingGraph() const {
    WorkingGraph copy{graph_->DeepCopyKeepingInstances(), {}};
    // If copying fails, the node list stays empty and Initialize refuses to create a population.
    if (copy.Graph) {
        copy.Graph->GetTrainableParameters(copy.Nodes);
    }
    return copy;
}

void GeneticTrainer::SetTrainingInfo(const GeneticTrainingInfo& info) {
    GeneticTrainingInfo& settings = state_.Settings;
    // Taken before the settings are overwritten, since it may be needed again below.
    const float adapted = settings.Mutation.StandardDeviation;
    settings = info;
    state_.MaxStandardDeviation = info.Mutation.StandardDeviation;
    // While isLoaded_ is set, a deviation that has been adapted is not thrown away. If it stood at
    // 0.3 and the new settings say 0.5, it stays 0.3 and 0.5 becomes only its upper limit.
    // Initialize ends this by clearing the flag.
    if (info.Mutation.AdaptStandardDeviation && isLoaded_) {
        settings.Mutation.StandardDeviation = adapted;
    }

    // The limit follows the current population. While that is empty the limit is zero, so negative
    // counts given before Initialize are clamped to zero.
    const float lowest = -static_cast<float>(GetPopulationCount());
    for (const auto& [count, name] : {std::pair(&settings.TopPerformerCount, "Top performer count"),
                                      std::pair(&settings.KeepUnchangedCount, "Count to keep unchanged"),
                                      std::pair(&settings.RandomizeCount, "Count to randomize")}) {
        if (*count > 1.0f || *count < lowest) {
            ReportWarning(this) << name << " must be in the range [-Population Count, 1.0]. Clamping";
            *count = std::clamp(*count, lowest, 1.0f);
        }
    }
    const auto isConv2D = [](const GeneLayout& layout) { return layout.IsConv2D; };
    if (settings.Mutation.Target != GeneticTarget::Neurons && settings.Mutation.MutateCount < 0.0f &&
        std::any_of(state_.Layouts.begin(), state_.Layouts.end(), isConv2D)) {
        ReportWarning(this) << "A negative mutation count can only be specified when targeting neurons or auto in a "
                               "graph without Conv2D layers. Setting to 0.0";
        settings.Mutation.MutateCount = 0.0f;
    }
    if (settings.Mutation.MutateCount > 1.0f) {
        ReportWarning(this) << "The count to mutate cannot exceed 1.0. Clamping to 1.0";
        settings.Mutation.MutateCount = 1.0f;
    }
    if (settings.Crossover.GeneSwapCount > 1.0f) {
        ReportWarning(this) << "Gene swap crossover count must be <= 1.0";
        settings.Crossover.GeneSwapCount = 1.0f;
    }

    Guard([&] {
        std::vector<GeneLayout> layouts;
        // Built to one side and moved in afterwards, so an exception during the build leaves the
        // old layouts in use.
        BuildGeneLayouts(layouts, first_.Nodes, settings.Crossover.SwapWholeNeurons);
        state_.Layouts = std::move(layouts);
        // Existing chromosomes must follow the new layouts, as SwapWholeNeurons may have changed.
        // Each one has an operation per layout, in the same order.
        for (Chromosome& chromosome : state_.Population) {
            for (size_t node = 0; node < state_.Layouts.size(); ++node) {
                chromosome.Operations[node].SetLayout(state_.Layouts[node]);
            }
        }
    });
}

void GeneticTrainer::Initialize(const GeneticInitializeInfo& info) {
    if (info.PopulationCount < 1) {
        ReportError(this) << "Population count must be greater than 0";
        return;
    }
    if (!first_.Graph || !second_.Graph) {
        ReportError(this) << "Invalid graph";
        return;
    }
    Guard([&] {
        // The population is filled apart from the current one, so a failure part way leaves the
        // old population and its counters untouched.
        std::vector<Chromosome> population(static_cast<size_t>(info.PopulationCount));
        for (Chromosome& chromosome : population) {
            chromosome.Weights = ObjectFactory::MakeObject<MemoryBuffer>();
            SetOperationLayouts(chromosome.Operations, state_.Layouts);
            // Without randomizing, every chromosome starts as the same copy of the trained graph's
            // weights, and the differences come from later mutation.
            if (!(info.RandomizeWeights ? RandomizeChromosome(chromosome) : SaveChromosome(*graph_, chromosome))) {
                return;
            }
        }
        state_.Population = std::move(population);
        state_.InitializeInfo = info;
        // Adaptation starts again from the deviation last given to SetTrainingInfo, which is also
        // its upper limit.
        state_.Settings.Mutation.StandardDeviation = state_.MaxStandardDeviation;
        state_.SuccessCount = 0;
        state_.FailureCount = 0;
        generationCount_ = 0;
        isLoaded_ = false;
    });
}

ResultCode GeneticTrainer::LoadChromosome(IGraphInternal& graph, const Chromosome& chromosome) {
    // A chromosome is read many times, so each read must start at the beginning. This moves the
    // buffer's position although the chromosome is const.
    chromosome.Weights->ResetReadPosition();
    return graph.Deserialize(chromosome.Weights.Get());
}

bool GeneticTrainer::SaveChromosome(IGraphInternal& graph, Chromosome& chromosome) {
    // The old record is dropped before the new one is written, so a failed save leaves the
    // chromosome without its former weights.
    chromosome.Weights->ClearData();
    return graph.Serialize(chromosome.Weights.Get()) == ResultCode::Success;
}

// The first working graph serves as scratch space, so weights loaded there earlier are lost.
bool GeneticTrainer::RandomizeChromosome(Chromosome& chromosome) {
    for (const auto& node : first_.Nodes) {
        // An instance of a parameter would redraw its source's values, which may be another graph's.
        if (!node->IsInstance()) {
            node->SetRandomWeights();
        }
    }
    return SaveChromosome(*first_.Graph, chromosome);
}

void GeneticTrainer::SortPopulation() {
    const auto isBetter = [](const Chromosome& a, const Chromosome& b) {
        // A NaN compares false with everything, which would break the strict ordering that the
        // sort requires. The extra test puts NaN after all numbers: NaN, 2, 1 becomes 1, 2, NaN.
        return a.Loss < b.Loss || (std::isnan(b.Loss) && !std::isnan(a.Loss));
    };
    // Stable, so equal losses keep their order and an elite is not displaced by a newcomer that
    // merely matches it.
    std::stable_sort(state_.Population.begin(), state_.Population.end(), isBetter);
}

// Sorting moves chromosomes, so an index obtained before this call may refer to another one after
// it. LastIndex is not updated here.
float GeneticTrainer::GetLoss() {
    SortPopulation();
    return state_.Population.empty() ? 0.0f : state_.Population.front().Loss;
}

float GeneticTrainer::GetLoss(int32_t index) const {
    return Contains(index) ? state_.Population[index].Loss : kNoLoss;
}

// An index outside the population is ignored without a report.
void GeneticTrainer::SetLoss(int32_t index, float loss) {
    if (Contains(index)) {
        state_.Population[index].Loss = loss;
    }
}

// The value is the place held before the last step sorted the population, not before any later
// sort.
int32_t GeneticTrainer::GetChromosomeLastIndex(int32_t index) const {
    if (!Contains(index)) {
        ReportError(this) << "Invalid index: " << index;
        return -1;
    }
    return state_.Population[index].LastIndex;
}

void GeneticTrainer::SetChromosome(int32_t index) {
    if (!Contains(index)) {
        ReportError(this) << "Invalid index: " << index;
        return;
    }
    // This overwrites the weights of the trained graph itself.
    LoadChromosome(*graph_, state_.Population[index]);
}

void GeneticTrainer::SetBestChromosome() {
    CopyOutBestChromosome(graph_.Get());
}

// A wrong graph is reported, while an index outside the population leaves the graph as it was,
// without a report.
void GeneticTrainer::CopyOutChromosome(int32_t index, IGraph* graph) {
    auto* target = Cast<IGraphInternal>(graph);
    if (!target) {
        ReportError(this) << "Invalid graph";
    } else if (Contains(index)) {
        LoadChromosome(*target, state_.Population[index]);
    }
}

void GeneticTrainer::CopyOutBestChromosome(IGraph* graph) {
    if (!state_.Population.empty()) {
        // After sorting, index 0 is the best chromosome.
        SortPopulation();
        CopyOutChromosome(0, graph);
    }
}

void GeneticTrainer::CopyOutTopAverage(float count, IGraph* graph, bool weighted) {
    if (state_.Population.empty()) {
        return;
    }
    SortPopulation();
    auto* target = Cast<IGraphInternal>(graph);
    if (!target) {
        ReportError(this) << "Invalid graph";
        return;
    }
    // At least one chromosome is used, so a count of 0 copies the best one.
    Guard([&] { AverageInto(*target, std::max(RoundedCount(count, GetPopulationCount()), 1), weighted); });
}

// The graph changes only at the very end, so any earlier return leaves it as it was. The first
// working graph is overwritten with each chromosome in turn.
void GeneticTrainer::AverageInto(IGraphInternal& graph, int32_t count, bool weighted) {
    Parameters nodes;
    graph.GetTrainableParameters(nodes);
    const std::vector<FloatMatrix*> targets = WeightsThenBiases(nodes);
    const std::vector<FloatMatrix*> sources = WeightsThenBiases(first_.Nodes);
    const auto fits = [](const FloatMatrix* a, const FloatMatrix* b) { return a->Shape() == b->Shape(); };
    // All four ends are given, so lists of different lengths count as incompatible instead of
    // being read past their end.
    if (!std::equal(targets.begin(), targets.end(), sources.begin(), sources.end(), fits)) {
        ReportError(this, "CopyOutTopAverage") << "Graphs are not compatible";
        return;
    }

    // The sums are kept apart from the targets: a matrix may be listed twice, or be both source and target.
    std::vector<FloatMatrix> sums;
    for (const FloatMatrix* source : sources) {
        // A matrix that did not get the requested shape cannot take the sum, so the averaging
        // stops before any target is written.
        if (sums.emplace_back(source->Rows(), source->Columns(), 0.0f).Shape() != source->Shape()) {
            return;
        }
    }
    // Weighted shares halve from the best down: with a count of 4 they are 1/2, 1/4, 1/8 and 1/8.
    // With a count of 1 the exponent is 0, so the only share is 1.
    for (int32_t i = 0; i < count; ++i) {
        // Loading refills the matrices that the source pointers lead to, so this relies on their
        // staying in place from one chromosome to the next.
        if (LoadChromosome(*first_.Graph, state_.Population[i]) != ResultCode::Success) {
            return;
        }
        // The halves add up to 1 because the last two are equal.
        const float share = weighted ? std::ldexp(1.0f, -std::min(i + 1, count - 1)) : 1.0f / static_cast<float>(count);
        for (size_t j = 0; j < sums.size(); ++j) {
            sums[j] += *sources[j] * share;
        }
    }
    for (size_t j = 0; j < sums.size(); ++j) {
        *targets[j] = sums[j];
    }
}

}  // namespace Brackenwold

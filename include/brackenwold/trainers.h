#pragma once

// The trainers that minimise a loss node. Their training data is whatever the buffer inputs that feed the loss hold
// when a training call begins, one row per sample; the inputs hold it again when the call returns.

#include <cstdint>

#include "brackenwold/context.h"
#include "brackenwold/genetic_settings.h"
#include "brackenwold/graph.h"
#include "brackenwold/loss.h"
#include "brackenwold/resource.h"
#include "brackenwold/training_info.h"

namespace Brackenwold {

/// How one pass over the training data forms its batches. With recurrent layers a batch holds windows of consecutive
/// rows, which are fed one step at a time and never cross the start of a session.
struct TrainingMethod {
    /// A pass is one batch of rows or windows drawn at random. Otherwise it is all the data, batch after batch.
    bool Stochastic = true;
    /// The rows at which an independent run of rows, such as an episode, begins. Copied. Null when there are none.
    const int64_t* SessionStarts = nullptr;
    int32_t SessionStartCount = 0;
    /// Rows or windows per batch. 0 is all of them in one batch, and needs `Stochastic` to be false.
    int32_t BatchSize = 32;
    /// Rows per window.
    int32_t SequenceLength = 1;
};

/// Its record holds the trainer's own state. The weights are in the graph's, so save both.
class BRACKENWOLD_API ILossTrainer : public Interface<ILossTrainer, IResource> {
public:
    /// An invalid method is logged and leaves the earlier one in force, but without its session starts.
    virtual void SetTrainingMethod(const TrainingMethod& method) = 0;
    /// Lower is better.
    virtual float GetLoss() = 0;
    /// The iterations of gradient descent, or the steps of genetic search, so far. It is saved with the trainer.
    virtual int32_t GetGenerationCount() const = 0;
};

/// The head of both trainers' creation infos. A trainer with a resource name loads its saved state when it is made.
struct LossTrainerCInfo : ResourceCInfo {
    IContext* Context = nullptr;
    IGraph* Graph = nullptr;  ///< Needs a trainable node. Its structure must not change while the trainer lives.
};

/// Trains by Adam or AdaMax. Weights that reach the loss only through a StopGradient node are left alone.
///
/// `GetLoss` is the mean loss per row of the last `Train`, without regularization; `kNoLoss` when no batch succeeded.
class BRACKENWOLD_API IGradientDescentTrainer : public Interface<IGradientDescentTrainer, ILossTrainer> {
public:
    /// Takes effect at the next `Train`. The settings are not saved.
    virtual void SetTrainingInfo(const GradientDescentTrainingInfo& info) = 0;
    /// Each iteration is one pass over the data and then one update from the sum of its batches' gradients. A batch
    /// that fails is logged and left out. The generation count rises by `iterations`; a negative number counts as 0.
    virtual void Train(int32_t iterations) = 0;
    /// Forgets the moments and the generation count.
    virtual void Reset() = 0;
};

struct GradientDescentTrainerCInfo : LossTrainerCInfo {
    ILoss* Loss = nullptr;  ///< Required.
};

/// Null, with a log line, when the creation info is invalid.
BRACKENWOLD_API ObjectPtr<IGradientDescentTrainer> CreateGradientDescentTrainer(
    const GradientDescentTrainerCInfo& info);

/// A count is a fraction of the population when it is positive and a number of chromosomes when it is negative.
struct GeneticTrainingInfo {
    float TopPerformerCount = 0.1f;   ///< A generation is a success when a newcomer reaches these best places.
    float KeepUnchangedCount = 0.4f;  ///< The best, which pass to the next generation as they are.
    float RandomizeCount = 0.1f;      ///< The worst, which get random weights. All the others become children.
    GeneticMutationInfo Mutation = {};
    GeneticCrossoverInfo Crossover = {};
};

struct GeneticInitializeInfo {
    int32_t PopulationCount = 20;
    bool RandomizeWeights = true;  ///< Otherwise every chromosome starts from the graph's weights.
};

/// Trains by genetic search over a population of chromosomes, each a whole set of the graph's weights. A chromosome is
/// known by its position, which changes whenever the population is sorted.
class BRACKENWOLD_API IGeneticTrainer : public Interface<IGeneticTrainer, ILossTrainer> {
public:
    /// Sorts the population and gives the best loss; 0 when the population is empty.
    float GetLoss() override = 0;
    /// `kNoLoss` for an index outside the population. Until it is evaluated, a child has the loss of the chromosome
    /// that it replaced.
    virtual float GetLoss(int32_t index) const = 0;
    /// Replaces the population and restarts the generation count. A count below 1 is logged and changes nothing.
    virtual void Initialize(const GeneticInitializeInfo& info) = 0;
    /// Sorts the population and breeds the next generation. A trainer with a loss node first evaluates each chromosome
    /// in the graph, so call `SetBestChromosome` before using or saving the graph.
    virtual void Step() = 0;
    virtual int32_t GetPopulationCount() const = 0;
    /// Best first. Equal losses keep their order, and NaN comes last.
    virtual void SortPopulation() = 0;
    /// As it has been adapted so far.
    virtual float GetMutationStandardDeviation() const = 0;
    /// Where the chromosome stood before the last `Step` sorted; -1 before the first. A bad index is logged and gives
    /// -1.
    virtual int32_t GetChromosomeLastIndex(int32_t index) const = 0;
    /// Puts a chromosome's weights into the trained graph. A bad index is logged.
    virtual void SetChromosome(int32_t index) = 0;
    /// Sorts first.
    virtual void SetBestChromosome() = 0;
    /// Puts them into another graph made from the same definition. A bad index is ignored; a bad graph is logged.
    virtual void CopyOutChromosome(int32_t index, IGraph* graph) = 0;
    /// Sorts first.
    virtual void CopyOutBestChromosome(IGraph* graph) = 0;
    /// Sorts, and gives `graph` the mean weights of the best `count` chromosomes, at least one. When `weighted`, each
    /// counts half as much as the one before it. A graph that does not fit is logged and left as it is.
    virtual void CopyOutTopAverage(float count, IGraph* graph, bool weighted) = 0;
    /// For a trainer without a loss node. A bad index is ignored.
    virtual void SetLoss(int32_t index, float loss) = 0;
    /// Values out of range are clamped with a warning. Negative counts are limited by the present population, so give
    /// them after `Initialize`. A trainer that was loaded keeps its adapted standard deviation.
    virtual void SetTrainingInfo(const GeneticTrainingInfo& info) = 0;
};

struct GeneticTrainerCInfo : LossTrainerCInfo {
    ILoss* Loss = nullptr;  ///< Without one, the host sets the losses before each `Step`.
};

/// The population is empty until `Initialize` or a load. Null, with a log line, when the creation info is invalid.
BRACKENWOLD_API ObjectPtr<IGeneticTrainer> CreateGeneticTrainer(const GeneticTrainerCInfo& info);

}  // namespace Brackenwold

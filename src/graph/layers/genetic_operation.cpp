/*
 * Picks and records changes to a node's weights, and makes the genes of high scorers more likely
 * to be picked again. `GeneMutation` and `GeneCrossover` add to `changes_`; `RebuildDistributions`
 * gives the genes listed there a weight that grows with the score, and `GeneCrossover` draws in
 * proportion to such weights. Genes come in groups, and `GroupSizes`, `WeightOf` and
 * `GeneCrossover` must agree on what a group and an index in it mean. The running sums for drawing
 * are built on demand and last until `ForgetDistributions`.
 */
#include "graph/layers/genetic_operation.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <random>
#include <set>
#include <utility>

#include "brackenwold/layers.h"
#include "core/random.h"

namespace Brackenwold {
namespace {

// The two add up to 1, so repeated decay leads a weight back towards 1: from 2 it goes to 1.6,
// then to 1.36.
constexpr float kWeightKept = 0.6f;
constexpr float kWeightRestored = 0.4f;

constexpr size_t kSpareCrossoverEntries = 256;

// After this many draws hardly a gene is left that has not been swapped.
constexpr int64_t kMaxSwapsPerGene = 64;
constexpr int64_t kSwapsAlwaysAllowed = 4096;

// The groups of a convolution layer whose genes are neurons.
constexpr size_t kFilterGroup = 0;
constexpr size_t kBiasGroup = 1;

bool HasFilterGenes(const GeneLayout& layout) {
    return layout.SwapWholeNeurons && layout.IsConv2D;
}

std::vector<size_t> GroupSizes(const GeneLayout& layout) {
    const auto neuronCount = static_cast<size_t>(layout.NeuronCount);
    // A convolution layer has two groups here, the second one empty without a bias: 24 filters and
    // a bias of 800 values give {24, 800}.
    if (HasFilterGenes(layout)) {
        const bool hasBias = layout.TensorShapes.size() > neuronCount;
        return {neuronCount, hasBias ? static_cast<size_t>(layout.TensorShapes.back().ElementCount()) : 0};
    }
    std::vector<size_t> sizes;
    for (const MatrixShape& shape : layout.TensorShapes) {
        // For tensors of 5 x 10 and 1 x 10, whole neurons give {10, 10}, as a neuron is a column,
        // and single values give {50, 10}.
        sizes.push_back(layout.SwapWholeNeurons ? neuronCount : static_cast<size_t>(shape.ElementCount()));
    }
    return sizes;
}

bool Fits(const GeneWeights& weights, const GeneLayout& layout) {
    const std::vector<size_t> sizes = GroupSizes(layout);
    return std::equal(weights.begin(), weights.end(), sizes.begin(), sizes.end(),
                      [](const std::vector<float>& group, size_t size) { return group.size() == size; });
}

bool Fits(std::span<FloatMatrix* const> tensors, const GeneLayout& layout) {
    return std::equal(tensors.begin(), tensors.end(), layout.TensorShapes.begin(), layout.TensorShapes.end(),
                      [](const FloatMatrix* tensor, MatrixShape shape) { return tensor->Shape() == shape; });
}

bool Fits(const GeneChange& change, const GeneLayout& layout) {
    if (change.TensorIndex < 0 || static_cast<size_t>(change.TensorIndex) >= layout.TensorShapes.size()) {
        return false;
    }
    const MatrixShape shape = layout.TensorShapes[change.TensorIndex];
    return change.Row >= 0 && change.Row < shape.Rows && change.Column >= 0 && change.Column < shape.Columns;
}

/// An extreme score or a stored value must not leave a group without a distribution.
float UsableWeight(double weight) {
    // NaN needs a case of its own, as `clamp` would pass it through.
    return std::isnan(weight) ? 1.0f : static_cast<float>(std::clamp<double>(weight, 0.0, FLT_MAX));
}

int32_t SwapCount(float setting, const GeneLayout& layout) {
    int64_t geneCount = layout.NeuronCount;
    if (!layout.SwapWholeNeurons) {
        geneCount = 0;
        for (const MatrixShape& shape : layout.TensorShapes) {
            geneCount += shape.ElementCount();
        }
    }
    // From 0 up the setting is a share of the genes, so 0.25 of 200 is 50; below 0 it is a plain
    // count, so -3 is 3.
    const double count = setting >= 0.0f ? setting * static_cast<float>(geneCount) : -setting;
    // Every swap is remembered, so a damaged setting could ask for all the memory there is.
    const auto limit = std::clamp<int64_t>(kMaxSwapsPerGene * geneCount, kSwapsAlwaysAllowed, INT32_MAX);
    // At least one swap is made, even for NaN, which fails the comparison. The limit is 4096 for
    // 10 genes, as 64 * 10 is less, and 64000 for 1000.
    return count >= 1.0 ? static_cast<int32_t>(std::min(count, static_cast<double>(limit))) : 1;
}

}  // namespace

GeneLayout::GeneLayout(ITrainableParameter& node, bool swapWholeNeurons)
    : NeuronCount(node.GetNeuronCount()),
      SwapWholeNeurons(swapWholeNeurons),
      IsConv2D(Cast<IConv2DLayer>(&node) != nullptr) {
    std::vector<FloatMatrix*> tensors;
    node.GetTensors(tensors);
    for (const FloatMatrix* tensor : tensors) {
        TensorShapes.push_back(tensor->Shape());
    }
}

void BuildGeneLayouts(std::vector<GeneLayout>& layouts, const std::vector<ObjectPtr<ITrainableParameter>>& parameters,
                      bool swapWholeNeurons) {
    layouts.clear();
    for (const ObjectPtr<ITrainableParameter>& parameter : parameters) {
        layouts.emplace_back(*parameter, swapWholeNeurons);
    }
}

void GeneticOperation::SetLayout(const GeneLayout& layout) {
    // Weights and history survive if every group keeps its size. Otherwise all genes start from 1,
    // equally likely, and the changes go, since their indexes belong to the old layout.
    if (!Fits(weights_, layout)) {
        GeneWeights weights;
        for (const size_t size : GroupSizes(layout)) {
            weights.emplace_back(size, 1.0f);
        }
        weights_ = std::move(weights);
        changes_.clear();
        ForgetDistributions();
    }
    // Replaced in either case, as shapes can differ where sizes do not: 2 x 6 and 3 x 4 both have
    // 12 values.
    layout_ = layout;
}

float GeneticOperation::GeneMutation(int32_t tensorIndex, int32_t row, int32_t column, float standardDeviation) {
    std::normal_distribution<float> standardNormal;
    const float delta = GetRandom(standardNormal) * standardDeviation;
    changes_.push_back({tensorIndex, row, column, delta});
    // The amount is only recorded here; applying it to the tensor is left to the caller.
    return delta;
}

void GeneticOperation::GeneCrossover(const GeneticCrossoverInfo& info, std::span<FloatMatrix* const> own,
                                     std::span<FloatMatrix* const> other) {
    if (own.empty() || !Fits(own, layout_) || !Fits(other, layout_)) {
        return;
    }
    cumulativeWeights_.resize(weights_.size());
    std::uniform_int_distribution<int32_t> anyGroup(0, static_cast<int32_t>(weights_.size()) - 1);
    std::uniform_real_distribution<double> anyFraction;
    LockedRandomEngine engine;
    for (int32_t left = SwapCount(info.GeneSwapCount, layout_); left > 0; --left) {
        // Groups are equally likely whatever their size, so a bias of 10 values is picked as often
        // as a matrix of 1000.
        const int32_t group = anyGroup(engine);
        const double fraction = anyFraction(engine);
        if (!layout_.SwapWholeNeurons) {
            const int32_t gene = DrawGene(group, fraction);
            // Values are numbered down the columns, as in `WeightOf`: with 3 rows, gene 7 is row 1
            // of column 2.
            const int32_t row = gene % own[group]->Rows();
            const int32_t column = gene / own[group]->Rows();
            (*own[group])(row, column) = (*other[group])(row, column);
            changes_.push_back({group, row, column});
        } else if (!layout_.IsConv2D) {
            const int32_t column = DrawGene(group, fraction);
            std::copy_n(other[group]->Column(column), own[group]->Rows(), own[group]->Column(column));
            changes_.push_back({group, 0, column});
        } else if (group == kBiasGroup && !weights_[kBiasGroup].empty()) {
            const int32_t column = DrawGene(kBiasGroup, fraction);
            (*own.back())(0, column) = (*other.back())(0, column);
            // The bias follows the filters, so the neuron count is its tensor index, by which
            // `WeightOf` recognises it.
            changes_.push_back({layout_.NeuronCount, 0, column});
        } else {
            // Also reached when the bias group is picked in a layer without a bias, as that group
            // has nothing to draw.
            const int32_t filter = DrawGene(kFilterGroup, fraction);
            *own[filter] = *other[filter];
            changes_.push_back({filter, 0, 0});
        }
    }
}

void GeneticOperation::DecayGeneWeights() {
    for (std::vector<float>& group : weights_) {
        for (float& weight : group) {
            weight = kWeightKept * weight + kWeightRestored;
        }
    }
}

void GeneticOperation::CopyGeneWeights(const GeneticOperation& other) {
    if (&other == this || !Fits(other.weights_, layout_)) {
        return;
    }
    if (!weightsWereReplaced_) {
        // Sums are built on demand, so draws still to come need the weights from before the copy.
        // Only the first copy saves them; a second would save weights that were themselves copied.
        replacedWeights_ = weights_;
        weightsWereReplaced_ = true;
    }
    weights_ = other.weights_;
}

/// A chromosome gains entries whenever it is a parent, and a good one may survive for ever. Repeats have no effect.
void GeneticOperation::DropRepeatedCrossovers() {
    const auto isCrossover = [](const GeneChange& change) { return change.Delta == 0.0f; };
    size_t limit = kSpareCrossoverEntries;
    for (const std::vector<float>& group : weights_) {
        limit += 2 * group.size();
    }
    if (static_cast<size_t>(std::count_if(changes_.begin(), changes_.end(), isCrossover)) > limit) {
        std::set<std::array<int32_t, 3>> seen;
        // Mutations are not entered in `seen` and all stay; of equal crossovers the first stays.
        std::erase_if(changes_, [&](const GeneChange& change) {
            return isCrossover(change) && !seen.insert({change.TensorIndex, change.Row, change.Column}).second;
        });
    }
}

void GeneticOperation::RebuildDistributions() {
    DropRepeatedCrossovers();
    // A score of 0 gives the neutral weight 1, a score of 2 about 7.4 and one of -1 about 0.37.
    const float weight = UsableWeight(std::exp(static_cast<double>(score_)));
    for (const GeneChange& change : changes_) {
        // A change can be out of range if `SetLayout` kept it for new shapes with equal group
        // sizes.
        if (Fits(change, layout_)) {
            WeightOf(change) = weight;
        }
    }
    ForgetDistributions();
}

bool GeneticOperation::Restore(const GeneLayout& layout, std::vector<GeneChange> changes, float score,
                               GeneWeights weights) {
    const auto fits = [&](const GeneChange& change) { return Fits(change, layout); };
    // A refusal changes nothing. If the weights do not fit, the changes need no check, because
    // `SetLayout` below drops both.
    if (Fits(weights, layout) && !std::all_of(changes.begin(), changes.end(), fits)) {
        return false;
    }
    changes_ = std::move(changes);
    score_ = score;
    weights_ = std::move(weights);
    ForgetDistributions();
    SetLayout(layout);
    return true;
}

// The change must fit the layout, as nothing is checked here. For a filter gene, row and column do
// not matter: the whole matrix has one weight.
float& GeneticOperation::WeightOf(const GeneChange& change) {
    if (HasFilterGenes(layout_)) {
        return change.TensorIndex == layout_.NeuronCount ? weights_[kBiasGroup][change.Column]
                                                         : weights_[kFilterGroup][change.TensorIndex];
    }
    const int32_t rows = layout_.TensorShapes[change.TensorIndex].Rows;
    return weights_[change.TensorIndex][layout_.SwapWholeNeurons ? change.Column : rows * change.Column + change.Row];
}

/// The gene that lies `fraction` of the way through the group's weights.
int32_t GeneticOperation::DrawGene(size_t group, double fraction) {
    std::vector<double>& sums = cumulativeWeights_[group];
    if (sums.empty()) {
        const std::vector<float>& weights = (weightsWereReplaced_ ? replacedWeights_ : weights_)[group];
        sums.reserve(weights.size());
        double sum = 0.0;
        for (const float weight : weights) {
            sum += UsableWeight(weight);
            sums.push_back(sum);
        }
    }
    // With all weights at 0 the genes are equally likely: a fraction of 0.5 among 10 gives gene 5.
    if (sums.back() == 0.0) {
        return static_cast<int32_t>(fraction * static_cast<double>(sums.size()));
    }
    // Weights 1 and 3 have sums 1 and 4, so a fraction of 0.2 finds gene 0 and 0.5 finds gene 1.
    // Leaving the last sum out of the search keeps the result in range even if rounding reaches
    // the total.
    return static_cast<int32_t>(std::upper_bound(sums.begin(), sums.end() - 1, fraction * sums.back()) - sums.begin());
}

void GeneticOperation::ForgetDistributions() {
    weightsWereReplaced_ = false;
    for (std::vector<double>& sums : cumulativeWeights_) {
        sums.clear();
    }
}

void SetOperationLayouts(std::vector<GeneticOperation>& operations, const std::vector<GeneLayout>& layouts) {
    operations.resize(layouts.size());
    for (size_t i = 0; i < layouts.size(); ++i) {
        // The layout comes first, since rebuilding checks the changes against it.
        operations[i].SetLayout(layouts[i]);
        operations[i].RebuildDistributions();
    }
}

}  // namespace Brackenwold

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "brackenwold/genetic_settings.h"
#include "core/matrix.h"
#include "graph/layers/trainable_parameter.h"

namespace Brackenwold {

/// How the genes of one trainable node are grouped.
///
/// A gene is one weight, with a group per tensor. With `SwapWholeNeurons` it is a column of a tensor instead, except
/// in a convolution layer: there one group holds the filter matrices and a second the elements of the bias.
struct GeneLayout {
    GeneLayout() = default;
    GeneLayout(ITrainableParameter& node, bool swapWholeNeurons);

    int32_t NeuronCount = 0;
    std::vector<MatrixShape> TensorShapes;
    bool SwapWholeNeurons = false;
    bool IsConv2D = false;
};

/// Makes `layouts` hold one layout per parameter.
void BuildGeneLayouts(std::vector<GeneLayout>& layouts, const std::vector<ObjectPtr<ITrainableParameter>>& parameters,
                      bool swapWholeNeurons);

struct GeneChange {
    int32_t TensorIndex = 0;
    int32_t Row = 0;
    int32_t Column = 0;
    float Delta = 0.0f;  ///< The noise of a mutation; 0 for a crossover.

    friend bool operator==(const GeneChange&, const GeneChange&) = default;
};

/// One selection weight per gene, group by group.
using GeneWeights = std::vector<std::vector<float>>;

/// Carries out mutation and crossover for one node of one chromosome and remembers what they changed, so that
/// crossover can favour the genes whose changes paid off.
class GeneticOperation {
public:
    /// Copies the layout. If that changes the size of any group, forgets the changes and sets every weight to 1.
    void SetLayout(const GeneLayout& layout);

    /// Draws and records the noise for one weight. The caller adds it.
    float GeneMutation(int32_t tensorIndex, int32_t row, int32_t column, float standardDeviation);
    /// Copies drawn genes from `other` to `own` and records them. Does nothing unless both fit the layout.
    void GeneCrossover(const GeneticCrossoverInfo& info, std::span<FloatMatrix* const> own,
                       std::span<FloatMatrix* const> other);

    void SetScore(float score) { score_ = score; }
    void ClearChanges() { changes_.clear(); }
    /// Moves every weight towards 1. Follow it with `RebuildDistributions`.
    void DecayGeneWeights();
    /// Takes the weights of a record with the same layout. Draws follow them from the next rebuild on.
    void CopyGeneWeights(const GeneticOperation& other);
    /// Gives every changed gene the weight exp(score), and makes draws follow the weights as they then are.
    void RebuildDistributions();

    float GetScore() const { return score_; }
    const std::vector<GeneChange>& GetChanges() const { return changes_; }
    const GeneWeights& GetGeneWeights() const { return weights_; }

    /// Takes stored state and then applies `SetLayout`. False, with nothing changed or logged, when a change that
    /// would be kept lies outside the layout's tensors.
    [[nodiscard]] bool Restore(const GeneLayout& layout, std::vector<GeneChange> changes, float score,
                               GeneWeights weights);

private:
    float& WeightOf(const GeneChange& change);
    int32_t DrawGene(size_t group, double fraction);
    void DropRepeatedCrossovers();
    void ForgetDistributions();

    float score_ = 0.0f;
    GeneLayout layout_;
    std::vector<GeneChange> changes_;
    GeneWeights weights_;
    // The weights of the last rebuild, when `CopyGeneWeights` has replaced them since.
    GeneWeights replacedWeights_;
    bool weightsWereReplaced_ = false;
    // Running sums of a group's weights; empty until the group is first drawn from.
    std::vector<std::vector<double>> cumulativeWeights_;
};

/// Makes `operations` hold one record per layout, each laid out and rebuilt.
void SetOperationLayouts(std::vector<GeneticOperation>& operations, const std::vector<GeneLayout>& layouts);

}  // namespace Brackenwold

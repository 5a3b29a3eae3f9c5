#pragma once

// The settings of the two genetic operators. The layers read them too, since they change their own weights.

#include <cstdint>

namespace Brackenwold {

/// What one mutation changes.
enum class GeneticTarget : uint8_t {
    Auto,     ///< Weights for convolution layers, neurons for all other trainable nodes.
    Weights,  ///< Single weights, each with a probability.
    Neurons,  ///< All weights of a neuron at once.
};

/// A count is a fraction of the total when it is positive and an absolute number when it is negative.
struct GeneticMutationInfo {
    GeneticTarget Target = GeneticTarget::Auto;
    float NodeCount = -1.0f;              ///< Trainable nodes mutated per chromosome; 0 for all of them.
    float MutateCount = 0.08f;            ///< The count of neurons per node, or the probability of each weight.
    float StandardDeviation = 1.0f;       ///< Of the noise, in units of the node's own weight standard deviation.
    float MinStandardDeviation = 0.001f;  ///< The lower bound of the adapted `StandardDeviation`.
    bool AdaptStandardDeviation = true;
    int32_t FailuresToDecrease = 1;   ///< Failed generations in a row before the deviation is multiplied by 0.9.
    int32_t SuccessesToIncrease = 1;  ///< Successful generations in a row before it is multiplied by 1.1.
};

struct GeneticCrossoverInfo {
    bool SwapWholeNeurons = true;  ///< Whether a gene is a neuron or a single weight.
    /// Genes that each node takes from the second parent: a fraction, or when negative an absolute number.
    float GeneSwapCount = 0.4f;
    /// How far down the sorted population parents are drawn from, as a fraction of its size.
    float ParentSelectionStandardDeviation = 0.4f;
};

}  // namespace Brackenwold

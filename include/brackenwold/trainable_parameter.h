#pragma once

// The face of a node with weights that trainers and graphs use: its tensors, their genetic operators and any recurrent
// state. A host's own node with weights implements it beside `IGraphNodeInternal`.

#include <cstdint>
#include <vector>

#include "brackenwold/engine_matrix.h"
#include "brackenwold/export.h"
#include "brackenwold/genetic_settings.h"
#include "brackenwold/object.h"

namespace Brackenwold {

/// The library's record of one genetic change, which a node passes on to the library's own layers.
class GeneticOperation;

/// A node with weights, as graphs and trainers see it. An instance shares the tensors of its source. A tensor keeps
/// its address and its shape for as long as the node lives, and belongs to the node.
///
/// Used from the thread that uses the node's context. Refusals are logged and change nothing.
class BRACKENWOLD_API ITrainableParameter : public Interface<ITrainableParameter, IObject> {
public:
    virtual bool IsRecurrent() const = 0;
    /// The number of things that `Mutate` can change as a whole: columns, or a convolution's filter matrices.
    virtual int32_t GetNeuronCount() const = 0;

    /// These append to the list. Positions in the result of `GetTensors` are the tensor indices of genes.
    virtual void GetTensors(std::vector<FloatMatrix*>& tensors) = 0;
    virtual void GetWeightTensors(std::vector<FloatMatrix*>& tensors) = 0;
    virtual void GetBiasTensors(std::vector<FloatMatrix*>& tensors) = 0;

    /// Moves every value that fraction of the way to the other's; 1 or more copies. Another kind or size is logged
    /// and changes nothing.
    virtual void CopyTensorsFrom(ITrainableParameter* other, float factor) = 0;
    /// What `GeneticTarget::Auto` means for this node.
    virtual GeneticTarget GetTrainableKind() const = 0;
    /// Takes the genes that `operation` chooses from `other`. Does nothing on an instance.
    virtual void MixWeights(ITrainableParameter* other, const GeneticCrossoverInfo& info,
                            GeneticOperation& operation) = 0;
    /// Adds noise to one neuron if `neuron` is not negative and the target is neurons, and otherwise to each weight
    /// with the probability `info.MutateCount`. Does nothing on an instance.
    virtual void Mutate(int32_t neuron, const GeneticMutationInfo& info, GeneticOperation& operation) = 0;
    virtual void SetRandomWeights() = 0;

    // The rest concerns recurrent state, and does nothing on a node without any.

    virtual void Reset() = 0;
    virtual void Step() = 0;
    /// Keep one snapshot of the state. Restoring does nothing when there is none.
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    /// Appends the matrices that hold the state. They keep their addresses, and callers may `std::swap` them with
    /// their own; an empty one becomes zeros in the next run.
    virtual void GetStateTensors(std::vector<FloatMatrix*>& tensors) = 0;
    /// Steps as part of a larger run: appends the operations that compute the next state to those to be run...
    virtual void EnsureStateOperations(std::vector<int>& operations) = 0;
    /// ...and takes the next state from the results of that list.
    virtual void BindStateInputs(const std::vector<const FloatMatrix*>& results) = 0;

    /// The node that this one was instanced from, borrowed; null when it owns its tensors.
    virtual ITrainableParameter* GetSource() const = 0;
    bool IsInstance() const { return GetSource() != nullptr; }
};

}  // namespace Brackenwold

#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "brackenwold/resource.h"
#include "core/report.h"
#include "graph/graph_node.h"
#include "graph/layers/trainable_parameter.h"

namespace Brackenwold {

/// The base of every node with weights. A kind declares its tensors in its constructor; their ownership, sharing,
/// random values, blending and mutation are here.
class TrainableNode : public Implements<TrainableNode, GraphNode, ITrainableParameter, ISerializable> {
public:
    bool IsRecurrent() const override { return false; }
    void GetTensors(std::vector<FloatMatrix*>& tensors) final;
    void GetWeightTensors(std::vector<FloatMatrix*>& tensors) final;
    void GetBiasTensors(std::vector<FloatMatrix*>& tensors) final;
    GeneticTarget GetTrainableKind() const override { return GeneticTarget::Neurons; }
    void Mutate(int32_t neuron, const GeneticMutationInfo& info, GeneticOperation& operation) final;

    void Reset() override {}
    void Step() override {}
    void SaveState() override {}
    void RestoreState() override {}
    void GetStateTensors(std::vector<FloatMatrix*>& /*tensors*/) override {}
    void EnsureStateOperations(std::vector<int>& /*operations*/) override {}
    void BindStateInputs(const IEngineContext::MatrixList& /*results*/) override {}

    ITrainableParameter* GetSource() const final { return source_.Get(); }
    const std::vector<FloatMatrix*>& Tensors() const { return tensors_; }

protected:
    enum class TensorRole { Weight, Bias };

    struct WeightDistribution {
        float Mean = 0.0f;
        float StandardDeviation = 1.0f;
    };

    /// Changes single weights on behalf of a genetic operation.
    struct Mutator {
        void operator()(int32_t tensor, int32_t row, int32_t column) const;

        const std::vector<FloatMatrix*>& Tensors;
        GeneticOperation& Operation;
        float StandardDeviation;
    };

    /// With a `source` the node is an instance.
    TrainableNode(const GraphNodeCInfo& info, TrainableNode* source, WeightDistribution distribution);

    /// Makes a node from a valid creation info, and draws its weights unless it is an instance. Null, after logging,
    /// when its tensors cannot be allocated or are not those of `source`.
    template <class Kind, class Info, class Source>
    static ObjectPtr<Kind> Make(const Info& info, Source* source) {
        const ObjectPtr<Kind> node = ObjectFactory::MakeObject<Kind>(info, source);
        return node->CompleteTensors() ? node : nullptr;
    }

    /// Declares the next tensor: a new one, or the source's at the same position.
    void AddTensor(MatrixShape shape, TensorRole role);

    const WeightDistribution& Distribution() const { return distribution_; }
    void DrawTensors();

    /// `other` as a `Kind` of this node's size; otherwise null, after logging the message that applies.
    template <class Kind>
    Kind* Counterpart(ITrainableParameter* other, const char* unknownKind, const char* otherSize,
                      SourceLocation where = {}) const {
        Kind* node = Cast<Kind>(other);
        if (node && HasSizeOf(*node)) {
            return node;
        }
        ReportError<Kind>(where) << (node ? otherSize : unknownKind);
        return nullptr;
    }

    /// Whether `other`, a node of the same kind, has tensors of the same number and shapes.
    virtual bool HasSizeOf(const TrainableNode& other) const;
    /// Both do nothing with a null `counterpart`.
    void BlendTensors(const TrainableNode* counterpart, float factor);
    void CrossTensors(const TrainableNode* counterpart, const GeneticCrossoverInfo& info, GeneticOperation& operation);

    /// Unless the kind says otherwise, a neuron is the same column of every tensor.
    virtual void MutateNeuron(int32_t neuron, const Mutator& mutate);

private:
    bool CompleteTensors();

    ObjectPtr<TrainableNode> source_;
    WeightDistribution distribution_;
    std::deque<FloatMatrix> ownTensors_;
    std::vector<FloatMatrix*> tensors_;
    std::vector<FloatMatrix*> weights_;
    std::vector<FloatMatrix*> biases_;
    bool lacksTensor_ = false;
};

}  // namespace Brackenwold

#pragma once

#include <cstdint>

#include "brackenwold/layers.h"
#include "graph/layers/trainable_node.h"

namespace Brackenwold {

/// The settings of a neuron layer, as its creation info gave them.
struct NeuronLayerInfo {
    NeuronLayerType Type = NeuronLayerType::Linear;
    int32_t NeuronCount = 1;
    ActivationType Activation = ActivationType::Sigmoid;
    float WeightStandardDeviation = 1.0f;
};

class INeuronLayerInternal : public Interface<INeuronLayerInternal, INeuronLayer> {
public:
    virtual const NeuronLayerInfo* GetLayerInfo() const = 0;
    /// The deviation that weights are drawn with: that of the settings, scaled down for `Selu`.
    virtual float GetWeightStandardDeviation() const = 0;
    /// Whether `other` has tensors of the same number and shapes.
    virtual bool IsSameSize(INeuronLayerInternal* other) const = 0;
};

/// What the dense layers share. Every tensor has one column per neuron.
class NeuronLayer : public Implements<NeuronLayer, TrainableNode, INeuronLayerInternal> {
public:
    static bool ValidateParameters(const NeuronLayerCInfo& info);
    /// A layer of the kind that `info` names, or null. With a `source` it is an instance.
    static ObjectPtr<NeuronLayer> Create(const NeuronLayerCInfo& info, NeuronLayer* source = nullptr);

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) final;
    ObjectPtr<IGraphNodeInternal> Instance(const char* name, NodeList inputs) final;

    NeuronLayerType GetLayerType() const final { return info_.Type; }
    ObjectPtr<INeuronLayer> InstanceLayer(const char* name, IGraphNode* input) final;
    void SetRandomWeights() final;
    void Reset() override {}
    void Step() override {}

    const NeuronLayerInfo* GetLayerInfo() const final { return &info_; }
    float GetWeightStandardDeviation() const final { return Distribution().StandardDeviation; }
    bool IsSameSize(INeuronLayerInternal* other) const final;

    ResultCode Serialize(IMemoryBuffer* buffer) final;
    ResultCode Deserialize(IMemoryBuffer* buffer) final;

    int32_t GetNeuronCount() const final { return info_.NeuronCount; }
    void CopyTensorsFrom(ITrainableParameter* other, float factor) final;
    void MixWeights(ITrainableParameter* other, const GeneticCrossoverInfo& info, GeneticOperation& operation) final;

protected:
    NeuronLayer(const NeuronLayerCInfo& info, NeuronLayer* source);

    int32_t InputDimension() const { return inputDimension_; }

private:
    NeuronLayerCInfo InfoOfCopy(const char* name, IGraphNode* input) const;

    NeuronLayerInfo info_;
    int32_t inputDimension_;
    bool staticInstance_;
};

/// activation(x W + b). Its tensors are W and, for the type `Linear`, b.
class LinearNeuronLayer final : public Implements<LinearNeuronLayer, NeuronLayer> {
public:
    LinearNeuronLayer(const NeuronLayerCInfo& info, NeuronLayer* source);

private:
    int OnAddOperations(const std::vector<int>& inputs) override;
};

}  // namespace Brackenwold

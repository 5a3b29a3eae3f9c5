#pragma once

#include "brackenwold/layers.h"
#include "graph/layers/trainable_node.h"

namespace Brackenwold {

/// One row of trainable values. Unlike a layer's instance, a parameter's redraws and copies into the shared tensor.
class Parameter final : public Implements<Parameter, TrainableNode, IParameter> {
public:
    static bool ValidateParameters(const ParameterCInfo& info);
    /// Null on failure. With a `source` it is an instance.
    static ObjectPtr<Parameter> Create(const ParameterCInfo& info, Parameter* source = nullptr);
    Parameter(const ParameterCInfo& info, Parameter* source);

    ObjectPtr<IGraphNodeInternal> DeepCopy(const char* name, NodeList inputs) override;
    ObjectPtr<IGraphNodeInternal> Instance(const char* name, NodeList inputs) override;

    void SetRandomWeights() override { DrawTensors(); }
    ResultCode Serialize(IMemoryBuffer* buffer) override;
    ResultCode Deserialize(IMemoryBuffer* buffer) override;

    int32_t GetNeuronCount() const override { return GetOutputDimension(); }
    void CopyTensorsFrom(ITrainableParameter* other, float factor) override;
    void MixWeights(ITrainableParameter* other, const GeneticCrossoverInfo& info, GeneticOperation& operation) override;

private:
    int OnAddOperations(const std::vector<int>& /*inputs*/) override { return Context().MakeInput(Tensors()[0]); }
    ParameterCInfo InfoOfCopy(const char* name) const;
};

}  // namespace Brackenwold

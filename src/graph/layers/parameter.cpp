/*
 * Implements a trainable row of values that takes no inputs, together with its record. Create
 * validates the info and hands over to Make; the constructor declares the single tensor, and Make
 * then has its values drawn or, for an instance, keeps the source's. Copies and instances go
 * through Create too, with an info rebuilt from this node.
 */
#include "graph/layers/parameter.h"

#include "graph/layers/tensor_serializer.h"

namespace Brackenwold {

/// The version, whether the parameter is an instance and, unless it is, its dimension and its values.
class ParameterSerializer final : public TensorSerializer {
public:
    ParameterSerializer(MemoryBuffer& buffer, Parameter& parameter)
        : TensorSerializer(0, buffer, parameter), parameter_(parameter) {}

    ResultCode Serialize() override {
        Serializer::Serialize();
        buffer_.WriteBool(parameter_.IsInstance());
        if (!parameter_.IsInstance()) {
            buffer_.WriteInt(parameter_.GetOutputDimension());
            buffer_.WriteMatrix(*parameter_.Tensors()[0]);
        }
        return ResultCode::Success;
    }

private:
    ResultCode ReadFields() override {
        const bool isInstance = buffer_.ReadBool();
        // The flag decides whether values follow, so a record made by an instance fits an instance
        // alone.
        if (isInstance != parameter_.IsInstance()) {
            return Refuse({}, ResultCode::InvalidObject, "Is instance mismatch. Expected ", parameter_.IsInstance(),
                          ", got ", isInstance);
        }
        if (isInstance) {
            return ResultCode::Success;
        }
        if (buffer_.ReadInt() != parameter_.GetOutputDimension()) {
            return Refuse({}, ResultCode::ShapeMismatch, "Dimension mismatch");
        }
        // The matrix must also be 1 by the dimension, as the constructor declared it.
        return ReadTensor();
    }

    Parameter& parameter_;
};

bool Parameter::ValidateParameters(const ParameterCInfo& info) {
    if (!GraphNode::ValidateParameters(info)) {
        return false;
    }
    if (info.Dimension < 1) {
        ReportError<Parameter>() << "Dimension must be > 0";
        return false;
    }
    return true;
}

ObjectPtr<Parameter> Parameter::Create(const ParameterCInfo& info, Parameter* source) {
    return ValidateParameters(info) ? Make<Parameter>(info, source) : nullptr;
}

Parameter::Parameter(const ParameterCInfo& info, Parameter* source)
    : Implements(info, source, WeightDistribution{info.WeightMean, info.WeightStandardDeviation}) {
    SetOutputDimension(info.Dimension);
    // Dimension 4 gives a 1 by 4 tensor; an instance gets the source's tensor instead, if the
    // shapes agree.
    AddTensor({1, info.Dimension}, TensorRole::Weight);
}

ParameterCInfo Parameter::InfoOfCopy(const char* name) const {
    return {HeadOfCopy(name), GetOutputDimension(), Distribution().Mean, Distribution().StandardDeviation};
}

ObjectPtr<IGraphNodeInternal> Parameter::DeepCopy(const char* name, NodeList /*inputs*/) {
    const ObjectPtr<Parameter> copy = Create(InfoOfCopy(name));
    if (copy) {
        // A factor of 1 overwrites the values that Create has just drawn. The copy has no source,
        // so its tensor is its own even when this node is an instance.
        copy->BlendTensors(this, 1.0f);
    }
    return copy;
}

ObjectPtr<IGraphNodeInternal> Parameter::Instance(const char* name, NodeList /*inputs*/) {
    return Create(InfoOfCopy(name), this);
}

ResultCode Parameter::Serialize(IMemoryBuffer* buffer) {
    return SerializeWith<ParameterSerializer>(*this, buffer);
}

ResultCode Parameter::Deserialize(IMemoryBuffer* buffer) {
    return DeserializeWith<ParameterSerializer>(*this, buffer);
}

void Parameter::CopyTensorsFrom(ITrainableParameter* other, float factor) {
    // Counterpart logs and gives null for another type or size, and BlendTensors then changes
    // nothing.
    BlendTensors(Counterpart<Parameter>(other, "Unknown other parameter type", "Parameters are not the same size"),
                 factor);
}

void Parameter::MixWeights(ITrainableParameter* other, const GeneticCrossoverInfo& info, GeneticOperation& operation) {
    // An instance's tensor is the source's, so crossing it here would change the source as well.
    if (!IsInstance()) {
        CrossTensors(Counterpart<Parameter>(other, "Unknown other layer type", "Parameters are not the same size"),
                     info, operation);
    }
}

}  // namespace Brackenwold

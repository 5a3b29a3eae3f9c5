/*
 * Writes a neuron layer to a memory buffer and reads it back from any of three record versions.
 * Writing goes straight from the layer to the buffer. Reading checks the record against the layer
 * and stages its tensors, which the base's Deserialize copies into the layer at the end. The layer
 * must already have its final shapes, since a record fills tensors but never creates or resizes
 * them.
 */
#include <cstdint>
#include <utility>
#include <vector>

#include "graph/layers/neuron_layer.h"
#include "graph/layers/tensor_serializer.h"
#include "graph/nodes/node_checks.h"

namespace Brackenwold {

/// The version, whether the layer is an instance, the tensors unless it is, and the version of the layer's kind.
class NeuronLayerSerializer final : public TensorSerializer {
public:
    NeuronLayerSerializer(MemoryBuffer& buffer, NeuronLayer& layer)
        : TensorSerializer(kVersion, buffer, layer), layer_(layer) {}

    ResultCode Serialize() override {
        Serializer::Serialize();
        buffer_.WriteBool(layer_.IsInstance());
        if (!layer_.IsInstance()) {
            buffer_.WriteCount(layer_.Tensors().size());
            for (const FloatMatrix* tensor : layer_.Tensors()) {
                buffer_.WriteMatrix(*tensor);
            }
        }
        buffer_.Write(kKindVersion);
        return ResultCode::Success;
    }

private:
    static constexpr uint32_t kVersionWithMatrices = 1;
    static constexpr uint32_t kVersionWithInstances = 2;
    static constexpr uint32_t kVersion = kVersionWithInstances;
    static constexpr uint32_t kKindVersion = 0;

    ResultCode ReadFields() override {
        bool isInstance = false;
        // Versions 0 and 1 have no flag, so they are read as records that carry tensors.
        if (version_ >= kVersionWithInstances) {
            isInstance = buffer_.ReadBool();
            if (isInstance != layer_.IsInstance()) {
                return Refuse({}, ResultCode::InvalidObject, "Is instance mismatch. Expected ", layer_.IsInstance(),
                              ", got ", isInstance);
            }
        }
        const ResultCode result = isInstance ? ResultCode::Success : ReadTensors();
        if (result == ResultCode::Success) {
            // Its value is dropped, but the read still matters: if the stream ends here,
            // Deserialize returns the stream's status and leaves the tensors as they were.
            buffer_.Read<uint32_t>();  // The kind's version.
        }
        return result;
    }

    ResultCode ReadTensors() {
        const auto count = buffer_.Read<uint32_t>();
        if (count != layer_.Tensors().size()) {
            return Refuse({}, ResultCode::CountMismatch,
                          "Tensor count does not match expected size. [Graph Tensor Count: ", layer_.Tensors().size(),
                          "] [Data Tensor Count: ", count, "]");
        }
        ResultCode result = ResultCode::Success;
        // Each success stages one tensor, so NextTensor stays in range: the count equals the
        // layer's, and the loop ends at the first failure.
        for (uint32_t i = 0; i < count && result == ResultCode::Success; ++i) {
            result = version_ >= kVersionWithMatrices ? ReadTensor() : ReadElementList();
        }
        return result;
    }

    /// The oldest form of a tensor: a count, then the values row after row.
    ResultCode ReadElementList() {
        std::vector<float> elements;
        if (!buffer_.ReadVector(elements)) {
            return buffer_.GetStatus();
        }
        const MatrixShape shape = NextTensor().Shape();
        // The list has no shape of its own, so just its length can be checked: a 2 by 3 tensor
        // needs 6 values.
        if (std::ssize(elements) != shape.ElementCount()) {
            return Refuse({}, ResultCode::ShapeMismatch,
                          "Tensor size does not match expected size. [Graph Tensor Size: ", shape.ElementCount(),
                          "] [Data Tensor Size: ", elements.size(), "]");
        }
        FloatMatrix values;
        if (!values.Resize(shape)) {
            return ResultCode::InvalidData;
        }
        values.SetRows(0, shape.Rows, elements.data());
        StageTensor(std::move(values));
        return ResultCode::Success;
    }

    NeuronLayer& layer_;
};

namespace {

/// This record's refusal of a buffer names no class.
bool CheckBuffer(IMemoryBuffer* buffer, SourceLocation where = {}) {
    return Require(Cast<MemoryBuffer>(buffer) != nullptr, "Invalid buffer", where);
}

}  // namespace

// An unusable buffer is reported and refused here, before a serializer that needs a MemoryBuffer
// is made.
ResultCode NeuronLayer::Serialize(IMemoryBuffer* buffer) {
    return CheckBuffer(buffer) ? SerializeWith<NeuronLayerSerializer>(*this, buffer) : ResultCode::InvalidBuffer;
}

ResultCode NeuronLayer::Deserialize(IMemoryBuffer* buffer) {
    return CheckBuffer(buffer) ? DeserializeWith<NeuronLayerSerializer>(*this, buffer) : ResultCode::InvalidBuffer;
}

}  // namespace Brackenwold

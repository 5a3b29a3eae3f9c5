/*
 * Writes a convolution layer's record and reads it back into a layer that already exists. Reading
 * changes no setting: type and geometry are only compared with the layer's, and a difference ends
 * the read before a matrix is taken over. Both directions go through the fields in the same order,
 * so a change to one needs the same change in the other.
 */
#include <cstdint>

#include "graph/definition/enum_names.h"
#include "graph/layers/conv2d_layer.h"
#include "graph/layers/tensor_serializer.h"

namespace Brackenwold {

/// The version, whether the layer is an instance and, unless it is, its type, its geometry, one block of matrices per
/// output channel, and the bias if it has one.
class Conv2DLayerSerializer final : public TensorSerializer {
public:
    // `info_` refers to the geometry in use, so the record of a transposed layer holds strides of
    // 1, and reading compares with the same.
    Conv2DLayerSerializer(MemoryBuffer& buffer, Conv2DLayer& layer)
        : TensorSerializer(0, buffer, layer), layer_(layer), info_(layer.GetInfo()) {}

    ResultCode Serialize() override {
        Serializer::Serialize();
        buffer_.WriteBool(layer_.IsInstance());
        if (layer_.IsInstance()) {
            return ResultCode::Success;
        }
        buffer_.Write(static_cast<uint32_t>(layer_.GetType()));
        buffer_.Write(kBlockHeader);
        for (const auto field : kInfoFields) {
            buffer_.WriteInt(info_.*field);
        }
        // The output channels appear twice: as the last geometry field, and here as the number of
        // blocks that follow.
        buffer_.WriteInt(info_.OutputChannels);
        // One iterator runs through all the blocks. With 2 output and 3 input channels it has
        // passed 6 matrices after the loops and stands on the bias.
        auto tensor = layer_.Tensors().begin();
        for (int32_t filter = 0; filter < info_.OutputChannels; ++filter) {
            buffer_.Write(kBlockHeader);
            buffer_.WriteInt(info_.InputChannels);
            for (int32_t channel = 0; channel < info_.InputChannels; ++channel) {
                buffer_.WriteMatrix(**tensor++);
            }
        }
        if (layer_.HasBias()) {
            buffer_.WriteMatrix(**tensor);
        }
        return ResultCode::Success;
    }

private:
    /// Starts the geometry and each filter. Readers skip it.
    static constexpr uint32_t kBlockHeader = 0;
    // This order is the layout of the record in both directions; with another one, existing
    // records would no longer match.
    static constexpr int32_t Conv2DInfo::*kInfoFields[] = {
        &Conv2DInfo::InputWidth,   &Conv2DInfo::InputHeight, &Conv2DInfo::InputChannels, &Conv2DInfo::FilterWidth,
        &Conv2DInfo::FilterHeight, &Conv2DInfo::StrideWidth, &Conv2DInfo::StrideHeight,  &Conv2DInfo::OutputChannels};

    ResultCode ReadFields() override {
        const bool isInstance = buffer_.ReadBool();
        if (isInstance != layer_.IsInstance()) {
            return Refuse({}, ResultCode::InvalidObject, layer_.GetName(), " - Mismatch is instance. Expected ",
                          layer_.IsInstance(), ", got ", isInstance);
        }
        if (isInstance) {
            return ResultCode::Success;
        }
        ResultCode result = ReadSettings();
        for (int32_t filter = 0; filter < info_.OutputChannels && result == ResultCode::Success; ++filter) {
            result = ReadFilter();
        }
        // The bias comes last in the record and is read only if every filter was.
        return result == ResultCode::Success && layer_.HasBias() ? ReadTensor() : result;
    }

    ResultCode ReadSettings() {
        const auto type = buffer_.Read<uint32_t>();
        if (type != static_cast<uint32_t>(layer_.GetType())) {
            return Refuse({}, ResultCode::InvalidObject, layer_.GetName(), " - Mismatch type. Expected ",
                          EnumName(layer_.GetType(), kConv2DLayerTypeNames), ", got ",
                          EnumName(type, kConv2DLayerTypeNames));
        }
        buffer_.Read<uint32_t>();
        for (const auto field : kInfoFields) {
            // `Failed` is asked first, so that a record that has already ended is not read
            // further.
            if (buffer_.Failed() || buffer_.ReadInt() != info_.*field) {
                return Refuse({}, ResultCode::InvalidObject, layer_.GetName(), " - Mismatch conv2d info");
            }
        }
        const auto filterCount = buffer_.Read<uint32_t>();
        if (filterCount != static_cast<uint32_t>(info_.OutputChannels)) {
            return Refuse({}, ResultCode::InvalidObject, layer_.GetName(), " - Mismatch filter count. Expected ",
                          info_.OutputChannels, ", got ", filterCount);
        }
        return ResultCode::Success;
    }

    ResultCode ReadFilter() {
        buffer_.Read<uint32_t>();
        const auto matrixCount = buffer_.Read<uint32_t>();
        if (!buffer_.Failed() && matrixCount != static_cast<uint32_t>(info_.InputChannels)) {
            ReportError("operator>>") << "Mismatch filter count. Expected " << info_.InputChannels << ", got "
                                      << matrixCount;
            // Kept as the buffer's status, so that the line below picks up a short record and a
            // wrong count alike. The loop therefore runs only if `matrixCount` equals the layer's
            // input channels.
            buffer_.SetStatus(ResultCode::CountMismatch);
        }
        ResultCode result = buffer_.GetStatus();
        for (uint32_t channel = 0; channel < matrixCount && result == ResultCode::Success; ++channel) {
            result = ReadTensor();
        }
        return result;
    }

    Conv2DLayer& layer_;
    const Conv2DInfo& info_;
};

ResultCode Conv2DLayer::Serialize(IMemoryBuffer* buffer) {
    return SerializeWith<Conv2DLayerSerializer>(*this, buffer);
}

ResultCode Conv2DLayer::Deserialize(IMemoryBuffer* buffer) {
    return DeserializeWith<Conv2DLayerSerializer>(*this, buffer);
}

}  // namespace Brackenwold

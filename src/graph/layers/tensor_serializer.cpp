/*
 * Reads a record into staged matrices and copies them to the node at the end, so a failed read
 * changes no tensor.
 */
#include "graph/layers/tensor_serializer.h"

#include <utility>

namespace Brackenwold {

ResultCode TensorSerializer::Deserialize() {
    Serializer::Deserialize();
    const ResultCode result = ReadFields();
    // Asked first, because a mismatch found after the stream has failed says nothing about the
    // record.
    if (buffer_.Failed()) {
        return buffer_.GetStatus();
    }
    if (result != ResultCode::Success) {
        return result;
    }
    // Nothing is staged for an instance's record, so this loop then leaves the shared tensors
    // alone.
    for (size_t i = 0; i < staged_.size(); ++i) {
        *node_.Tensors()[i] = staged_[i];
    }
    return ResultCode::Success;
}

ResultCode TensorSerializer::ReadTensor() {
    FloatMatrix values;
    if (!buffer_.ReadMatrix(values)) {
        return buffer_.GetStatus();
    }
    if (values.Shape() != NextTensor().Shape()) {
        return Refuse({}, ResultCode::ShapeMismatch,
                      "Tensor size does not match expected size. [Graph Tensor Shape: ", NextTensor().Shape(),
                      "] [Data Tensor Shape: ", values.Shape(), "]");
    }
    StageTensor(std::move(values));
    return ResultCode::Success;
}

}  // namespace Brackenwold

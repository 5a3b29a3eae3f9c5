#pragma once

#include <cstdint>
#include <vector>

#include "core/serializer.h"
#include "graph/layers/trainable_node.h"

namespace Brackenwold {

/// The base of the trainable nodes' serializers. Tensors are read aside, in the node's order, and only reach the node
/// once the whole record has proved sound: operations index them by their shapes, and half a record is no network.
class TensorSerializer : public Serializer {
public:
    ResultCode Deserialize() final;

protected:
    TensorSerializer(uint32_t version, MemoryBuffer& buffer, TrainableNode& node)
        : Serializer(version, buffer), node_(node) {}

    /// Reads what follows the version. A failure of the stream overrides the result.
    virtual ResultCode ReadFields() = 0;

    /// The node's tensor that the next `ReadTensor` or `StageTensor` is for.
    const FloatMatrix& NextTensor() const { return *node_.Tensors()[staged_.size()]; }
    /// Reads a matrix record, which must have the next tensor's shape.
    ResultCode ReadTensor();
    void StageTensor(FloatMatrix values) { staged_.push_back(std::move(values)); }

    /// Logs the parts of a message and gives `result`. After the stream has failed it stays silent, because the
    /// mismatch is then only that of the zeros which were read.
    template <class... Parts>
    ResultCode Refuse(SourceLocation where, ResultCode result, const Parts&... parts) const {
        if (!buffer_.Failed()) {
            (ReportError(this, SourceLocation("Deserialize", where.Line)) << ... << parts);
        }
        return result;
    }

private:
    TrainableNode& node_;
    std::vector<FloatMatrix> staged_;
};

}  // namespace Brackenwold

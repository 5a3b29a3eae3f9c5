#pragma once

#include <cstdint>
#include <vector>

#include "core/matrix.h"
#include "graph/nodes/buffer_input.h"

namespace Brackenwold {

/// The rows that the buffer inputs of a loss hold, served to those same inputs a batch at a time.
///
/// The rows are never copied as a whole. While an input holds a batch, its own matrix is set aside, and the two trade
/// places again in `Restore`.
class TrainingData {
public:
    /// Looks for the inputs unless it has found some before.
    void FindInputs(IGraphNodeInternal& loss);
    size_t InputCount() const { return inputs_.size(); }
    /// Of the whole data.
    int32_t RowCount(size_t input = 0) const { return Whole(inputs_[input]).Rows(); }

    /// Make these rows the batch; they must exist in every input. False, with a log line, when memory runs out.
    bool LoadBlock(int32_t firstRow, int32_t rowCount);
    bool LoadRows(const std::vector<int64_t>& rows);
    /// Gives the inputs the whole data back.
    void Restore();

private:
    struct Input {
        ObjectPtr<IBufferInputInternal> Node;
        FloatMatrix* Buffer = nullptr;
        FloatMatrix Spare;
    };

    const FloatMatrix& Whole(const Input& input) const { return isSetAside_ ? input.Spare : *input.Buffer; }
    void SetAside(bool isSetAside);
    template <class CopyColumn>
    bool Load(int32_t rowCount, CopyColumn copyColumn);

    std::vector<Input> inputs_;
    bool isSetAside_ = false;
};

}  // namespace Brackenwold

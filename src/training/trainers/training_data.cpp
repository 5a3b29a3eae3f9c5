/*
 * Swaps the full matrices of a loss's buffer inputs for batches and back. The first load moves the
 * whole data into `Spare`; later loads copy from there into the matrix that the graph reads, until
 * `Restore` swaps them again.
 */
#include "training/trainers/training_data.h"

#include <algorithm>
#include <utility>

namespace Brackenwold {

void TrainingData::FindInputs(IGraphNodeInternal& loss) {
    if (!inputs_.empty()) {
        return;
    }
    // Collected apart, so that `inputs_` stays empty if the walk throws and the next call searches
    // again.
    std::vector<Input> found;
    loss.CollectInputs(WalkOrder::BreadthFirst, [&](IGraphNodeInternal* node) {
        if (auto* input = Cast<IBufferInputInternal>(node)) {
            found.push_back({input, input->GetBuffer(), {}});
        }
        return true;
    });
    inputs_ = std::move(found);
}

bool TrainingData::LoadBlock(int32_t firstRow, int32_t rowCount) {
    // A block as long as the data can only start at row 0, so the original matrix serves without a
    // copy.
    if (rowCount == RowCount()) {
        Restore();
        return true;
    }
    return Load(rowCount, [&](const float* whole, float* batch) { std::copy_n(whole + firstRow, rowCount, batch); });
}

bool TrainingData::LoadRows(const std::vector<int64_t>& rows) {
    return Load(static_cast<int32_t>(rows.size()), [&](const float* whole, float* batch) {
        std::transform(rows.begin(), rows.end(), batch, [whole](int64_t row) { return whole[row]; });
    });
}

void TrainingData::Restore() {
    SetAside(false);
}

void TrainingData::SetAside(bool isSetAside) {
    // Swaps only when the state changes; a second swap would undo the first.
    if (std::exchange(isSetAside_, isSetAside) != isSetAside) {
        for (Input& input : inputs_) {
            std::swap(*input.Buffer, input.Spare);
        }
    }
}

template <class CopyColumn>
bool TrainingData::Load(int32_t rowCount, CopyColumn copyColumn) {
    SetAside(true);
    for (Input& input : inputs_) {
        const FloatMatrix& whole = input.Spare;
        FloatMatrix& batch = *input.Buffer;
        if (!batch.Resize(rowCount, whole.Columns())) {
            // The whole data is still in `Spare`, so `Restore` works after a failure.
            return false;
        }
        for (int32_t column = 0; column < whole.Columns(); ++column) {
            copyColumn(whole.Column(column), batch.Column(column));
        }
    }
    return true;
}

}  // namespace Brackenwold

#pragma once

// A trainer names a batch by a list of rows of its data and a row count. The list holds every row of the batch, or only
// the first when they are consecutive.

#include <cstdint>
#include <vector>

#include "core/matrix.h"

namespace Brackenwold {

/// The row of the data that is row `index` of the batch.
inline int32_t DataRowOf(const std::vector<int64_t>& rows, int32_t index) {
    return static_cast<int32_t>(rows.size() == 1 ? rows[0] + index : rows[index]);
}

/// Makes `batch` those rows of `source`. If there is no room for them it becomes empty, so that the pass fails.
inline void SelectBatchRows(const FloatMatrix& source, FloatMatrix& batch, const std::vector<int64_t>& rows,
                            int32_t rowCount) {
    if (!batch.Resize(rowCount, source.Columns())) {
        batch = FloatMatrix();
    }
    for (int32_t column = 0; column < batch.Columns(); ++column) {
        float* values = batch.Column(column);
        for (int32_t i = 0; i < rowCount; ++i) {
            values[i] = source(DataRowOf(rows, i), column);
        }
    }
}

}  // namespace Brackenwold

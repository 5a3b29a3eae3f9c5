/*
 * Copies matrices into vectors, through the C++ interface or the flat functions, sizing each
 * vector as rows times columns.
 */
#include "support/matrix_values.h"

#include <gtest/gtest.h>

#include "brackenwold/c_api.h"

namespace Brackenwold::Testing {

std::vector<float> ValuesOf(const ObjectPtr<IMatrix>& matrix) {
    if (!matrix) {
        // Records a failure without ending the test; the empty result spares the caller a null
        // access.
        ADD_FAILURE() << "There is no matrix";
        return {};
    }
    std::vector<float> values(static_cast<size_t>(matrix->RowCount() * matrix->ColCount()));
    matrix->GetBuffer(values.data(), static_cast<int32_t>(values.size()));
    return values;
}

std::vector<float> ValuesOf(BrackenwoldHandle matrix) {
    std::vector<float> values(static_cast<size_t>(Matrix_RowCount(matrix) * Matrix_ColCount(matrix)));
    Matrix_GetBuffer(matrix, values.data(), static_cast<int32_t>(values.size()));
    return values;
}

}  // namespace Brackenwold::Testing

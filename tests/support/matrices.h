#pragma once

#include <vector>

#include "core/matrix.h"

// For tests of internals only: the shared library does not export the matrix.

namespace Brackenwold::Testing {

/// A matrix of `values`, given row after row.
inline FloatMatrix MatrixOf(int rows, int columns, const std::vector<float>& values) {
    FloatMatrix matrix(rows, columns);
    for (int i = 0; i < rows * columns; ++i) {
        matrix(i / columns, i % columns) = values.at(i);
    }
    return matrix;
}

/// The matrix's values, row after row.
inline std::vector<float> ValuesOf(const FloatMatrix& matrix) {
    std::vector<float> values;
    for (int i = 0; i < matrix.Rows() * matrix.Columns(); ++i) {
        values.push_back(matrix(i / matrix.Columns(), i % matrix.Columns()));
    }
    return values;
}

}  // namespace Brackenwold::Testing

#pragma once

#include <cstddef>

#include "core/matrix.h"
#include "engine/lanes.h"

namespace Brackenwold::Engine::Eigen {

/// Reads a matrix as if a single row or column of it were repeated without end.
class Broadcast {
public:
    explicit Broadcast(const FloatMatrix& matrix)
        : data_(matrix.Data()), stride_(matrix.Columns() == 1 ? 0 : matrix.PaddedRows()), isRow_(matrix.Rows() == 1) {}

    /// Lanes down a column, and along the first row.
    Lanes Down(int row, int column) const {
        const float* first = data_ + column * stride_;
        return isRow_ ? Splat(*first) : Load(first + row);
    }
    Lanes Along(int column) const { return Gather(data_ + column * stride_, stride_); }

private:
    const float* data_;
    ptrdiff_t stride_;
    bool isRow_;
};

namespace Detail {

template <class Function, class... Operands>
void MapBroadcast(FloatMatrix& out, Function function, const Operands... operands) {
    float* target = out.Data();
    const int rows = out.PaddedRows();
    const int columns = out.Columns();
    if (out.Rows() == 1) {
        // Going down the columns would spend all lanes but one on padding.
        for (int column = 0; column < columns; column += kLaneCount) {
            Scatter(target + column * kMatrixPadding, kMatrixPadding, function(operands.Along(column)...));
        }
        return;
    }
    for (int column = 0; column < columns; ++column, target += rows) {
        for (int row = 0; row < rows; row += kLaneCount) {
            Store(target + row, function(operands.Down(row, column)...));
        }
    }
}

}  // namespace Detail

/// Gives `out` that shape and the values of `function`, which takes `Lanes` of each operand. In each dimension an
/// operand has the shape's count or 1.
template <class Function, class... Operands>
bool Map(FloatMatrix& out, MatrixShape shape, Function function, const Operands&... operands) {
    if (!out.Resize(shape)) {
        return false;
    }
    Detail::MapBroadcast(out, function, Broadcast(operands)...);
    return true;
}

}  // namespace Brackenwold::Engine::Eigen

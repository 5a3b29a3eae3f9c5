#pragma once

#include <algorithm>
#include <cstddef>

#include "core/matrix.h"
#include "engine/cpu/share_out.h"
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

/// The rows of `rows` in the columns of `columns`.
template <class Function, class... Operands>
void MapBlock(FloatMatrix& out, Range rows, Range columns, Function function, const Operands... operands) {
    if (out.Rows() == 1) {
        // Going down the columns would spend all lanes but one on padding.
        for (int column = columns.begin; column < columns.end; column += kLaneCount) {
            Scatter(out.Column(column), kMatrixPadding, function(operands.Along(column)...));
        }
        return;
    }
    for (int column = columns.begin; column < columns.end; ++column) {
        float* target = out.Column(column);
        for (int row = rows.begin; row < rows.end; row += kLaneCount) {
            Store(target + row, function(operands.Down(row, column)...));
        }
    }
}

/// Shared out by columns when `out` is large, or by rows when it has few columns. In a row window, just its rows.
template <class Function, class... Operands>
bool MapBroadcast(FloatMatrix& out, Function function, const Operands... operands) {
    const Range allRows{0, out.PaddedRows()};
    const Range allColumns{0, out.Columns()};
    if (const Range* window = ShareOut::RowWindow()) {
        MapBlock(out, {std::min(window->begin, allRows.end), std::min(window->end, allRows.end)}, allColumns, function,
                 operands...);
        return true;
    }
    const double work = static_cast<double>(out.PaddedRows()) * out.Columns();
    if (out.Rows() == 1 || out.Columns() >= kLaneCount) {
        const int granule = out.Rows() == 1 ? kLaneCount : 1;
        return ShareOut::ForEveryThread({out.Columns(), granule}, work, [&](Range columns) {
            MapBlock(out, allRows, columns, function, operands...);
            return true;
        });
    }
    return ShareOut::ForEveryThread({out.PaddedRows(), kLaneCount}, work, [&](Range rows) {
        MapBlock(out, rows, allColumns, function, operands...);
        return true;
    });
}

}  // namespace Detail

/// Gives `out` that shape and the values of `function`, which takes `Lanes` of each operand. In each dimension an
/// operand has the shape's count or 1.
template <class Function, class... Operands>
bool Map(FloatMatrix& out, MatrixShape shape, Function function, const Operands&... operands) {
    if (!out.Resize(shape)) {
        return false;
    }
    return Detail::MapBroadcast(out, function, Broadcast(operands)...);
}

}  // namespace Brackenwold::Engine::Eigen

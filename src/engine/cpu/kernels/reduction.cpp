#include <algorithm>

#include "engine/cpu/kernels/element_wise.h"
#include "engine/cpu/operations.h"
#include "engine/cpu/share_out.h"
#include "engine/shape_rules.h"

namespace Brackenwold::Engine::Eigen {
namespace {

using In = Operations::In;
using Out = Operations::Out;

/// Adds up a column in a fixed order: two running sums of alternate vectors, then the odd vector left, the lanes,
/// and the rows after the last whole vector one by one, as Eigen adds up a vector that starts at a vector's boundary.
/// Eigen itself starts its vectors at a boundary of its own widest one, which a column need not: built for wider
/// vectors, it would sum columns of the same values differently at different places.
float ColumnSum(In a, int column) {
    const float* values = a.Column(column);
    const int rows = a.Rows();
    const int whole = rows / kLaneCount * kLaneCount;
    if (whole == 0) {
        float sum = rows > 0 ? values[0] : 0.0f;
        for (int row = 1; row < rows; ++row) {
            sum += values[row];
        }
        return sum;
    }
    Lanes sums = Load(values);
    if (whole > kLaneCount) {
        Lanes odd = Load(values + kLaneCount);
        int row = 2 * kLaneCount;
        for (; row + 2 * kLaneCount <= whole; row += 2 * kLaneCount) {
            sums = sums + Load(values + row);
            odd = odd + Load(values + row + kLaneCount);
        }
        sums = sums + odd;
        if (row < whole) {
            sums = sums + Load(values + row);
        }
    }
    float sum = SumLanes(sums);
    for (int row = whole; row < rows; ++row) {
        sum += values[row];
    }
    return sum;
}

double WorkOf(In a) {
    return static_cast<double>(a.PaddedRows()) * a.Columns();
}

bool SetColumnSums(Out out, In a) {
    return out.Resize(1, a.Columns()) && ShareOut::ForEveryThread({a.Columns(), 1}, WorkOf(a), [&](Range columns) {
               for (int column = columns.begin; column < columns.end; ++column) {
                   *out.Column(column) = ColumnSum(a, column);
               }
               return true;
           });
}

/// Adds up the columns of `Vectors` vectors of rows from `row` into `sums`, each row in column order: in registers,
/// since a sum kept in memory waits for its last store at every column of a matrix of few rows.
template <int Vectors>
void AddRowTile(float* sums, In a, int row) {
    Lanes tile[Vectors];
    std::fill_n(tile, Vectors, Splat(0));
    for (int column = 0; column < a.Columns(); ++column) {
        const float* values = a.Column(column) + row;
        for (int v = 0; v < Vectors; ++v) {
            tile[v] = tile[v] + Load(values + v * kLaneCount);
        }
    }
    for (int v = 0; v < Vectors; ++v) {
        Store(sums + row + v * kLaneCount, tile[v]);
    }
}

/// Each row adds up its columns in order, whichever block it is in.
bool SetRowSums(Out out, In a) {
    constexpr int kTileVectors = 4;
    // The blocks write every vector of the sums.
    return out.Resize(a.Rows(), 1) && ShareOut::ForEveryThread({a.Rows(), kLaneCount}, WorkOf(a), [&](Range rows) {
               int row = rows.begin;
               for (; row + kTileVectors * kLaneCount <= rows.end; row += kTileVectors * kLaneCount) {
                   AddRowTile<kTileVectors>(out.Data(), a, row);
               }
               for (; row < rows.end; row += kLaneCount) {
                   AddRowTile<1>(out.Data(), a, row);
               }
               return true;
           });
}

/// Whether no row or column is left to hold a result, which is then a single 0.
bool LeavesNothing(In a, int axis) {
    return ShapeRules::Reduced(a.Shape(), axis).ElementCount() == 0;
}

/// Repeats `a` to fill the shape, divided by the number of elements that were reduced to each.
bool SetShares(Out out, MatrixShape shape, In a, In reduced, int axis) {
    const auto count = static_cast<float>(axis == 0 ? reduced.Rows() : reduced.Columns());
    const auto divide = [count](Lanes x) { return x / count; };
    return Map(out, shape, divide, a);
}

}  // namespace

bool Operations::SetReduceSum(Out out, In a, int axis) {
    if (LeavesNothing(a, axis)) {
        return SetConstant(out, {1, 1}, 0.0f);
    }
    return axis == 0 ? SetColumnSums(out, a) : SetRowSums(out, a);
}

bool Operations::SetColumnSumsOfSquares(Out out, In a, Workspace& workspace) {
    return out.Resize(1, a.Columns()) &&
           ShareOut::ForEveryThread(workspace, {a.Columns(), 1}, WorkOf(a), [&](Range columns, Workspace& own) {
               // A column of squares at a time, written as the square's kernel writes them and summed as its matrix's
               // column would be, from a boundary alike.
               FloatMatrix& squares = own.first;
               if (!squares.Resize(a.Rows(), 1)) {
                   return false;
               }
               for (int column = columns.begin; column < columns.end; ++column) {
                   const float* values = a.Column(column);
                   for (int row = 0; row < a.Rows(); row += kLaneCount) {
                       const Lanes x = Load(values + row);
                       Store(squares.Data() + row, x * x);
                   }
                   *out.Column(column) = ColumnSum(squares, 0);
               }
               return true;
           });
}

bool Operations::ReduceSumGradient(Out gradA, In grad, In a, int axis) {
    const auto repeat = [](Lanes g) { return g; };
    return LeavesNothing(a, axis) ? Refuse("Invalid gradient / matrix shapes ", grad, a)
                                  : Map(gradA, a.Shape(), repeat, grad);
}

bool Operations::SetReduceMean(Out out, In a, int axis) {
    return SetReduceSum(out, a, axis) && (a.IsEmpty() || SetShares(out, out.Shape(), out, a, axis));
}

bool Operations::ReduceMeanGradient(Out gradA, In grad, In a, int axis) {
    return LeavesNothing(a, axis) ? Refuse("Invalid gradient / matrix sizes ", grad, a)
                                  : SetShares(gradA, a.Shape(), grad, a, axis);
}

bool Operations::ReduceGradientToShape(Out out, In grad, MatrixShape shape) {
    if (shape.ElementCount() != 1) {
        return shape.Rows == 1 ? SetColumnSums(out, grad) : SetRowSums(out, grad);
    }
    float sum = 0.0f;
    for (int column = 0; column < grad.Columns(); ++column) {
        sum += ColumnSum(grad, column);
    }
    return SetConstant(out, shape, sum);
}

}  // namespace Brackenwold::Engine::Eigen

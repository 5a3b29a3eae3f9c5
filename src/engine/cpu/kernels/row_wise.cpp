// Operations in which a row of the output depends on a whole row of the input. Each lane works on one row.

#include <cmath>
#include <limits>
#include <span>

#include "engine/cpu/kernels/element_wise.h"
#include "engine/cpu/operations.h"

namespace Brackenwold::Engine::Eigen {
namespace {

using In = Operations::In;
using Out = Operations::Out;

constexpr float kLengthFloor = 1e-8f;

// Loads the `kLaneCount` rows that start at `row`, so one `Lanes` holds the same column of
// neighbouring rows.
Lanes At(In matrix, int row, int column) {
    return Load(matrix.Column(column) + row);
}

void Put(Out matrix, int row, int column, Lanes values) {
    Store(matrix.Column(column) + row, values);
}

struct ColumnRange {
    int begin;
    int end;
};

// Adds `term(column)` up in column order, separately in each lane; an empty range gives 0.
template <class Term>
Lanes Sum(ColumnRange columns, Term term) {
    Lanes sum = Splat(0);
    for (int column = columns.begin; column < columns.end; ++column) {
        sum += term(column);
    }
    return sum;
}

Lanes Dot(In a, In b, int row, ColumnRange columns) {
    return Sum(columns, [&](int column) { return At(a, row, column) * At(b, row, column); });
}

Lanes RowMaximum(In x, int row) {
    Lanes maximum = Splat(-std::numeric_limits<float>::infinity());
    for (int column = 0; column < x.Columns(); ++column) {
        maximum = At(x, row, column) > maximum ? At(x, row, column) : maximum;
    }
    return maximum;
}

/// Gives `out` the shape of `x`, and has `fill(row)` write each run of `kLaneCount` rows.
template <class Fill>
bool ForEachRowGroup(Out out, In x, Fill fill) {
    // A failed resize returns before `fill` has run for any row.
    if (!out.Resize(x.Shape())) {
        return false;
    }
    // The last run may reach past the last row: with 4 lanes and 6 rows, the runs start at 0 and
    // 4, and the second also covers rows 6 and 7 of the padding.
    for (int row = 0; row < x.Rows(); row += kLaneCount) {
        fill(row);
    }
    return true;
}

// Each column is stored before `value` is called for the next, so `value(c)` may still read the
// old contents of column `c` of `out`, as the second pass of `SetSoftmax` does.
template <class Value>
void PutRows(Out out, int row, ColumnRange columns, Value value) {
    for (int column = columns.begin; column < columns.end; ++column) {
        Put(out, row, column, value(column));
    }
}

ColumnRange AllColumns(In x) {
    return {0, x.Columns()};
}

// A negative count runs to the last column: of 8 columns, start 2 with count 3 gives 2 to 5, and
// with count -1 gives 2 to 8. Bounds are not checked here; `SetNormalize` refuses spans that leave
// the matrix.
ColumnRange ColumnsOf(NormalizeNodeColumnSpan span, In x) {
    return {static_cast<int>(span.Start), span.Count < 0 ? x.Columns() : static_cast<int>(span.Start + span.Count)};
}

// The result only refers to its elements, so the default has to be static to outlive the call.
std::span<const NormalizeNodeColumnSpan> OrWholeRow(const Operations::Spans& spans) {
    static constexpr NormalizeNodeColumnSpan kWholeRow[] = {{0, -1}};
    return spans.empty() ? std::span<const NormalizeNodeColumnSpan>(kWholeRow) : spans;
}

/// A shorter span is divided by this in place of its length.
float LengthFloor(bool allowSmallLengths) {
    // With a floor of 1, short vectors keep their length: (0.3, 0.4) stays as it is, where the
    // small floor lets it become (0.6, 0.8).
    return allowSmallLengths ? 1.0f : kLengthFloor;
}

}  // namespace

// Subtracting the row's maximum makes the largest exponent 0, so large inputs don't overflow:
// (1000, 1001) becomes about (0.368, 1), then (0.269, 0.731).
bool Operations::SetSoftmax(Out out, In x) {
    return ForEachRowGroup(out, x, [&](int row) {
        const Lanes maximum = RowMaximum(x, row);
        PutRows(out, row, AllColumns(x), [&](int c) { return LimitedExp(At(x, row, c) - maximum); });
        // `out` holds the unscaled exponentials at this point, so the sum must be complete before
        // the next pass overwrites them.
        const Lanes scale = 1.0f / Sum(AllColumns(x), [&](int c) { return At(out, row, c); });
        // A denormal probability would be flushed to 0, which has no logarithm.
        PutRows(out, row, AllColumns(x),
                [&](int c) { return AtLeast(At(out, row, c) * scale, std::numeric_limits<float>::min()); });
    });
}

// Uses the output `y` in place of new exponentials; `x` gives only the shape. For y = (0.25, 0.75)
// and grad = (1, 0), the mean is 0.25 and the result (0.1875, -0.1875).
bool Operations::SoftmaxGradient(Out gradX, In grad, In x, In y) {
    return ForEachRowGroup(gradX, x, [&](int row) {
        const Lanes mean = Dot(grad, y, row, AllColumns(x));
        PutRows(gradX, row, AllColumns(x), [&](int c) { return (At(grad, row, c) - mean) * At(y, row, c); });
    });
}

bool Operations::SetLogSoftmax(Out out, In x) {
    return ForEachRowGroup(out, x, [&](int row) {
        const Lanes maximum = RowMaximum(x, row);
        // The sum and the output share this limit, so a column far below the maximum gets a finite
        // logarithm that matches its part in the sum.
        const auto shifted = [&](int c) { return AtLeast(At(x, row, c) - maximum, -kExponentLimit); };
        const Lanes logSum = Logarithm(Sum(AllColumns(x), [&](int c) { return LimitedExp(shifted(c)); }));
        PutRows(out, row, AllColumns(x), [&](int c) { return shifted(c) - logSum; });
    });
}

// `y` holds logarithms, so its exponentials are the probabilities. For probabilities (0.25, 0.75)
// and grad = (1, 0), the result is (0.75, -0.75).
bool Operations::LogSoftmaxGradient(Out gradX, In grad, In x, In y) {
    return ForEachRowGroup(gradX, x, [&](int row) {
        const Lanes total = Sum(AllColumns(x), [&](int c) { return At(grad, row, c); });
        PutRows(gradX, row, AllColumns(x), [&](int c) { return At(grad, row, c) - total * LimitedExp(At(y, row, c)); });
    });
}

bool Operations::SetLength(Out out, In x) {
    if (!out.Resize(x.Rows(), 1)) {
        return false;
    }
    for (int row = 0; row < x.Rows(); row += kLaneCount) {
        Put(out, row, 0, Sqrt(Dot(x, x, row, AllColumns(x))));
    }
    return true;
}

bool Operations::LengthGradient(Out gradX, In grad, In x, In y) {
    // A zero row has no direction, and 0 / 0 would give NaN, so its gradient is 0. For the row (3,
    // 4) and g = 2, the result is (1.2, 1.6).
    const auto gradient = [](Lanes g, Lanes element, Lanes length) {
        return length == 0.0f ? Splat(0) : g * (element / length);
    };
    return Map(gradX, x.Shape(), gradient, grad, x, y);
}

bool Operations::SetNormalize(Out out, In x, const Spans& spans, bool allowSmallLengths) {
    for (const NormalizeNodeColumnSpan& span : spans) {
        // Comparing with the columns left avoids a sum that could overflow. A negative count
        // passes, and so does an empty span that starts just past the last column.
        if (span.Start < 0 || span.Start > x.Columns() || span.Count > x.Columns() - span.Start) {
            ReportError<Operations>() << "Invalid span of " << span.Count << " columns from " << span.Start << " in "
                                      << x.Shape();
            return false;
        }
    }
    // Columns outside all spans keep their input values. The resize to the same shape in
    // `ForEachRowGroup` must leave this copy intact.
    if (!spans.empty() && !SetCopy(out, x)) {
        return false;
    }
    return ForEachRowGroup(out, x, [&](int row) {
        // Each span reads `x` and not `out`, so where spans overlap, the last one wins and nothing
        // is normalized twice.
        for (const NormalizeNodeColumnSpan& span : OrWholeRow(spans)) {
            const ColumnRange columns = ColumnsOf(span, x);
            const Lanes length = AtLeast(Sqrt(Dot(x, x, row, columns)), LengthFloor(allowSmallLengths));
            PutRows(out, row, columns, [&](int c) { return At(x, row, c) / length; });
        }
    });
}

bool Operations::NormalizeGradient(Out gradX, In grad, In x, const Spans& spans, bool allowSmallLengths,
                                   Workspace& workspace) {
    // The last span to cover a column wrote it. Going backwards, each span takes the gradient that is still unclaimed.
    FloatMatrix& unclaimed = workspace.first;
    if (!SetCopy(unclaimed, grad)) {
        return false;
    }
    const auto allSpans = OrWholeRow(spans);
    return ForEachRowGroup(gradX, x, [&](int row) {
        const auto zero = [](int) { return Splat(0); };
        PutRows(gradX, row, AllColumns(x), zero);
        for (auto span = allSpans.rbegin(); span != allSpans.rend(); ++span) {
            const ColumnRange columns = ColumnsOf(*span, x);
            // The length has no floor here, so a zero row divides by 0 below; the choice of `g`
            // discards those lanes.
            const Lanes length = Sqrt(Dot(x, x, row, columns));
            const Lanes alongX = Dot(x, unclaimed, row, columns) / length;
            PutRows(gradX, row, columns, [&](int c) {
                const Lanes g = At(unclaimed, row, c);
                // Removes the part of the gradient along `x`, which cannot change a unit vector.
                // For x = (3, 4) and g = (1, 0), `alongX` is 0.6 and the result (0.128, -0.096).
                const Lanes across = (g - At(x, row, c) / length * alongX) / length;
                // Adds to what later spans left, because a column that they overwrote still counts
                // in this span's length.
                return At(gradX, row, c) + (length <= LengthFloor(allowSmallLengths) ? g : across);
            });
            PutRows(unclaimed, row, columns, zero);
        }
        // What no span has claimed belongs to columns that were copied, whose gradient passes
        // unchanged.
        PutRows(gradX, row, AllColumns(x), [&](int c) { return At(gradX, row, c) + At(unclaimed, row, c); });
    });
}

bool Operations::SetRotate2D(Out out, In vectors, In rotations) {
    if (vectors.Rows() != rotations.Rows()) {
        return Refuse("Invalid matrix shapes ", vectors, rotations);
    }
    if (vectors.Columns() != 2) {
        ReportError<Operations>() << "Invalid vector shape " << vectors.Shape();
        return false;
    }
    if (rotations.Columns() != 1) {
        ReportError<Operations>() << "Invalid rotation shape " << rotations.Shape();
        return false;
    }
    if (!out.Resize(vectors.Shape())) {
        return false;
    }
    for (int row = 0; row < vectors.Rows(); ++row) {
        const float cosine = std::cos(rotations(row, 0));
        const float sine = std::sin(rotations(row, 0));
        // The next line still reads `vectors(row, 0)`, so `out` must not share its storage with
        // `vectors`.
        out(row, 0) = cosine * vectors(row, 0) - sine * vectors(row, 1);
        out(row, 1) = cosine * vectors(row, 1) + sine * vectors(row, 0);
    }
    return true;
}

bool Operations::Rotate2DGrad(InputGradients& to, In grad, In vectors, In rotations, Workspace&) {
    FloatMatrix& gradVectors = to.Send(0);
    FloatMatrix& gradRotations = to.Send(1);
    if (!gradVectors.Resize(vectors.Shape()) || !gradRotations.Resize(rotations.Shape())) {
        return false;
    }
    for (int row = 0; row < vectors.Rows(); ++row) {
        const float cosine = std::cos(rotations(row, 0));
        const float sine = std::sin(rotations(row, 0));
        // Rotates the gradient back by the same angle, the transpose of the forward rotation.
        gradVectors(row, 0) = cosine * grad(row, 0) + sine * grad(row, 1);
        gradVectors(row, 1) = cosine * grad(row, 1) - sine * grad(row, 0);
        // Needs both values above. For the vector (1, 0), a quarter turn and grad = (1, 0), they
        // are (0, -1), and the angle's gradient is -1.
        gradRotations(row, 0) = gradVectors(row, 1) * vectors(row, 0) - gradVectors(row, 0) * vectors(row, 1);
    }
    return true;
}

}  // namespace Brackenwold::Engine::Eigen

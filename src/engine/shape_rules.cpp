/*
 * Works out an operation's output shape from its input shapes and keeps no state. Counts are
 * computed in 64 bits and narrowed at the end, so one that leaves the 32-bit range arrives as 0.
 * The rules that return a bool mostly finish in one of two helpers: `SetNonEmpty`, which turns
 * such a 0 into a logged refusal, or `Broadcast`, which serves the elementwise operations. The
 * functions that return a shape or a number log nothing, so their callers have to look for the 0
 * themselves.
 */
#include "engine/shape_rules.h"

#include <algorithm>
#include <cstdint>

#include "core/report.h"

namespace Brackenwold::Engine::ShapeRules {
namespace {

/// A count that no matrix can have becomes 0, which the rules refuse.
int32_t Extent(int64_t count) {
    // INT32_MAX itself still passes; one more, 2147483648, gives 0.
    return count < 0 || count > INT32_MAX ? 0 : static_cast<int32_t>(count);
}

// Narrowing after each factor keeps every product within 64 bits, and a 0 stays 0 to the end.
// 65536 x 65536 with 3 channels is 2^32 after the first product, so it becomes 0 and the result is
// 0.
int32_t ImageColumns(int64_t width, int64_t height, int channels) {
    return Extent(int64_t{Extent(int64_t{Extent(width)} * Extent(height))} * channels);
}

bool IsEmpty(MatrixShape shape) {
    return shape.ElementCount() == 0;
}

// `out` is written even when the shape is refused.
bool SetNonEmpty(MatrixShape& out, MatrixShape shape, SourceLocation where = {}) {
    out = shape;
    if (IsEmpty(out)) {
        ReportError(where) << "Invalid output shape " << out;
    }
    return !IsEmpty(out);
}

bool RefuseShapes(MatrixShape a, MatrixShape b, SourceLocation where = {}) {
    ReportError(where) << "Invalid shapes " << a << " and " << b;
    return false;
}

// `Larger` is the right result only because, in each accepted case, an operand that is smaller in
// a dimension has a count of 1 there. 4 x 3 with 1 x 3 gives 4 x 3. 4 x 1 with 1 x 3 is refused
// even with `allowColumn`, since neither count agrees.
bool Broadcast(MatrixShape& out, MatrixShape a, MatrixShape b, bool allowColumn, SourceLocation where = {}) {
    out = Larger(a, b);
    const bool scalar = a.ElementCount() == 1 || b.ElementCount() == 1;
    const bool row = a.Columns == b.Columns && (a.Rows == 1 || b.Rows == 1);
    const bool column = allowColumn && a.Rows == b.Rows && (a.Columns == 1 || b.Columns == 1);
    // The emptiness tests are needed besides the others: 0 x 3 with 1 x 3 passes as a row and
    // would give 1 x 3.
    return (!IsEmpty(a) && !IsEmpty(b) && (a == b || scalar || row || column)) || RefuseShapes(a, b, where);
}

// Spacing goes between neighbouring inputs, padding on both ends. Input 5, padding 1, spacing 1,
// filter 3 and stride 2 give 5 + 2 + 4 = 11 padded, and (11 - 3) / 2 + 1 = 5 positions.
int FilterPositions(int64_t input, int64_t padding, int64_t spacing, int64_t filter, int64_t stride) {
    const int64_t padded = Extent(input + 2 * padding + (input - 1) * spacing);
    // The tests come before the division, which a stride of 0 would break. `padded < filter` needs
    // its own test because division rounds towards zero: (2 - 3) / 2 + 1 would claim one position.
    // A padded extent too large for 32 bits is 0 by now and fails the same test.
    return input < 1 || filter < 1 || stride < 1 || padded < filter ? 0 : Extent((padded - filter) / stride + 1);
}

}  // namespace

MatrixShape Larger(MatrixShape a, MatrixShape b) {
    return {std::max(a.Rows, b.Rows), std::max(a.Columns, b.Columns)};
}

MatrixShape Reduced(MatrixShape a, int axis) {
    return axis == 0 ? MatrixShape{1, a.Columns} : MatrixShape{a.Rows, 1};
}

MatrixShape Pooled(MatrixShape a, int width, int height, int channels) {
    // Halves rounded up: a width of 5 becomes 3, a width of 4 becomes 2.
    return {a.Rows, ImageColumns(width - width / 2, height - height / 2, channels)};
}

MatrixShape Unpooled(MatrixShape a, int width, int height, int channels) {
    // Doubled in 64 bits, as 2 * `width` may not fit an int.
    return {a.Rows, ImageColumns(int64_t{2} * width, int64_t{2} * height, channels)};
}

int Conv2DOutputWidth(const Conv2DInfo& info, const Conv2DPadding& padding) {
    return FilterPositions(info.InputWidth, padding.PaddingWidth, padding.SpacingWidth, info.FilterWidth,
                           info.StrideWidth);
}

int Conv2DOutputHeight(const Conv2DInfo& info, const Conv2DPadding& padding) {
    return FilterPositions(info.InputHeight, padding.PaddingHeight, padding.SpacingHeight, info.FilterHeight,
                           info.StrideHeight);
}

bool Add(MatrixShape& out, MatrixShape a, MatrixShape b) {
    return Broadcast(out, a, b, false);
}

bool Subtract(MatrixShape& out, MatrixShape a, MatrixShape b) {
    return Broadcast(out, a, b, false);
}

bool Minimum(MatrixShape& out, MatrixShape a, MatrixShape b) {
    return Broadcast(out, a, b, false);
}

bool Maximum(MatrixShape& out, MatrixShape a, MatrixShape b) {
    return Broadcast(out, a, b, false);
}

bool Multiply(MatrixShape& out, MatrixShape a, MatrixShape b) {
    return Broadcast(out, a, b, true);
}

bool Divide(MatrixShape& out, MatrixShape a, MatrixShape b) {
    return Broadcast(out, a, b, true);
}

bool MatMul(MatrixShape& out, MatrixShape a, MatrixShape b) {
    // Tested first, since 3 x 0 times 0 x 4 agrees on the inner count and would pass as 3 x 4.
    if (IsEmpty(a) || IsEmpty(b)) {
        return RefuseShapes(a, b);
    }
    out = {a.Rows, b.Columns};
    return a.Columns == b.Rows || RefuseShapes(a, b);
}

// Only the target's count along the axis is read: on axis 0, a target of 8 x 3 and an `a` of 1 x 5
// give 8 x 5.
bool Expand(MatrixShape& out, MatrixShape target, MatrixShape a, int axis) {
    return SetNonEmpty(out, axis == 0 ? MatrixShape{target.Rows, a.Columns} : MatrixShape{a.Rows, target.Columns});
}

bool Pad(MatrixShape& out, MatrixShape a, int left, int right, int top, int bottom) {
    // A negative amount takes rows or columns away; 4 rows with a `top` of -5 come to -1, which
    // becomes 0 and is refused.
    return SetNonEmpty(out, {Extent(int64_t{a.Rows} + top + bottom), Extent(int64_t{a.Columns} + left + right)});
}

bool Multiplexer(MatrixShape& out, MatrixShape selector, const ShapeList& choices) {
    if (static_cast<size_t>(selector.Columns) != choices.size()) {
        ReportError() << "Selector must have a dimension of " << choices.size();
        return false;
    }
    for (size_t i = 0; i < choices.size(); ++i) {
        if (choices[i]->Rows != selector.Rows) {
            ReportError() << "Mismatch number of rows in input " << i << ". Expected " << selector.Rows << ", got "
                          << choices[i]->Rows;
            return false;
        }
        // Both shapes have the selector's row count by now, so only the columns can differ.
        if (*choices[i] != *choices[0]) {
            ReportError() << "Mismatch shape on input " << i << ". Expected " << *choices[0] << ", got " << *choices[i];
            return false;
        }
    }
    // No choices and a selector without columns get this far; the default shape is 0 x 0 and is
    // refused.
    return SetNonEmpty(out, choices.empty() ? MatrixShape() : *choices[0]);
}

bool Normal(MatrixShape& out, MatrixShape mean, MatrixShape variance) {
    if (mean != variance) {
        ReportError() << "Mismatch shapes. Expected equal shapes, got " << mean << " and " << variance;
        return false;
    }
    return SetNonEmpty(out, mean);
}

bool RandomChoice(MatrixShape& out, MatrixShape scores, int axis) {
    return SetNonEmpty(out, Reduced(scores, axis));
}

bool Conv2D(MatrixShape& out, MatrixShape input, int channels, const Conv2DInfo& info, const Conv2DPadding& padding) {
    return SetNonEmpty(
        out, {input.Rows, ImageColumns(Conv2DOutputWidth(info, padding), Conv2DOutputHeight(info, padding), channels)});
}

bool Concat(MatrixShape& out, const ShapeList& inputs, int axis) {
    // Member pointers let one loop serve both axes: on axis 0, 2 x 3 and 4 x 3 share their columns
    // and give 6 x 3.
    const auto joined = axis == 0 ? &MatrixShape::Rows : &MatrixShape::Columns;
    const auto shared = axis == 0 ? &MatrixShape::Columns : &MatrixShape::Rows;
    MatrixShape shape = inputs.empty() ? MatrixShape() : *inputs[0];
    int64_t total = 0;
    for (const MatrixShape* input : inputs) {
        if (input->*shared != shape.*shared) {
            ReportError() << "Invalid " << (axis == 0 ? "column" : "row") << " count. Expected " << shape.*shared
                          << ", got " << input->*shared;
            return false;
        }
        total += input->*joined;
    }
    // Replaces the first input's own count, which the loop has already added to `total`.
    shape.*joined = Extent(total);
    return SetNonEmpty(out, shape);
}

bool Extract(MatrixShape& out, MatrixShape input, int columnCount) {
    if (columnCount < 1) {
        ReportError() << "Column count must be greater than 0";
        return false;
    }
    out = {input.Rows, columnCount};
    return true;
}

}  // namespace Brackenwold::Engine::ShapeRules

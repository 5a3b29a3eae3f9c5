// Operations that only move values.

#include <algorithm>
#include <cstdint>

#include "engine/cpu/operations.h"
#include "engine/cpu/share_out.h"
#include "engine/lanes.h"

namespace Brackenwold::Engine::Eigen {
namespace {

using In = Operations::In;
using Out = Operations::Out;

/// Between matrices of one height.
void CopyColumns(Out target, int targetStart, In source, int sourceStart, int count) {
    // Copies all the columns as one run, since they lie one after another in memory. With
    // different heights the values would shift between columns.
    std::copy(source.Column(sourceStart), source.Column(sourceStart + count), target.Column(targetStart));
}

}  // namespace

bool Operations::SetCopy(Out out, In a) {
    return SetExtract(out, a, 0, a.Columns());
}

void Operations::CopyRowsInto(Out out, const Range& rows, In block, bool streams) {
    // Streaming needs an aligned start and a whole number of cache lines. The test is made for
    // each column, so one call may stream some columns and copy others.
    const auto isWholeLines = [](const float* start, int count) {
        return reinterpret_cast<uintptr_t>(start) % kCacheLineBytes == 0 && count % kFloatsPerCacheLine == 0;
    };
    for (int column = 0; column < out.Columns(); ++column) {
        const float* source = block.Column(column);
        // Only the target is offset: for rows 32 to 48, row 0 of the block lands in row 32 of
        // `out`.
        float* target = out.Column(column) + rows.begin;
        if (!streams || !isWholeLines(target, rows.Count())) {
            std::copy_n(source, rows.Count(), target);
            continue;
        }
        for (int row = 0; row < rows.Count(); row += kLaneCount) {
            StoreStreaming(target + row, Load(source + row));
        }
    }
    // Streamed stores can become visible to other threads out of order, so they are completed
    // once, after the last column and before the caller goes on.
    if (streams) {
        FinishStreaming();
    }
}

bool Operations::SetConstant(Out out, MatrixShape shape, float value) {
    if (!out.Resize(shape)) {
        return false;
    }
    out.Fill(value);
    return true;
}

bool Operations::SetPad(Out out, In a, Border border) {
    if (std::min({border.left, border.right, border.top, border.bottom}) < 0) {
        ReportError<Operations>() << "Invalid padding. Padding should be >= 0.";
        return false;
    }
    // The sums are made in 64 bits, so large borders cannot overflow an int before Resize sees the
    // size. Three rows with a top of 1 and a bottom of 2 give 6.
    if (!out.Resize(int64_t{a.Rows()} + border.top + border.bottom,
                    int64_t{a.Columns()} + border.left + border.right)) {
        return false;
    }
    // Zeroes everything first, so the loop has to write only the interior.
    out.Fill(0.0f);
    for (int column = 0; column < a.Columns(); ++column) {
        std::copy_n(a.Column(column), a.Rows(), out.Column(border.left + column) + border.top);
    }
    return true;
}

// Cuts the interior back out of `grad`. The border was constant, so its gradient is dropped. The
// border is not checked again, as SetPad has accepted it.
bool Operations::PadGradient(Out gradA, In grad, In a, Border border) {
    if (!gradA.Resize(a.Shape())) {
        return false;
    }
    for (int column = 0; column < a.Columns(); ++column) {
        std::copy_n(grad.Column(border.left + column) + border.top, a.Rows(), gradA.Column(column));
    }
    return true;
}

bool Operations::SetExpandRows(Out out, In a, In b) {
    // Only the height of `a` matters, never its values. Equal heights are tested first, so one row
    // against one row is a plain copy.
    if (b.Rows() == a.Rows()) {
        return SetCopy(out, b);
    }
    if (b.Rows() != 1) {
        ReportError<Operations>() << "Invalid B rows. Expected 1 or " << a.Rows() << ", got " << b.Rows();
        return false;
    }
    if (!out.Resize(a.Rows(), b.Columns())) {
        return false;
    }
    for (int column = 0; column < b.Columns(); ++column) {
        // Repeats the single value of each column: with three rows in `a`, a `b` of 4 and 7 gives
        // a column of 4, 4, 4 and one of 7, 7, 7.
        std::fill_n(out.Column(column), out.Rows(), *b.Column(column));
    }
    return true;
}

bool Operations::ExpandRowsGradient(InputGradients& to, In grad, In a, In b, Workspace&) {
    if (b.Rows() == a.Rows()) {
        to.PassOn(1, grad);
        return true;
    }
    // The one row of `b` fed every output row, so its gradient is the sum down each column: 1, 2,
    // 3 gives 6. Slot 0 is sent nothing, since the output does not depend on the values of `a`.
    return ReduceGradientToShape(to.Send(1), grad, b.Shape());
}

bool Operations::SetConcat(Out out, const MatrixList& inputs) {
    // Needs at least one input. All heights are compared with the first before `out` is resized,
    // so a mismatch leaves `out` as it was.
    const int rows = inputs[0]->Rows();
    int64_t columns = 0;
    for (const FloatMatrix* input : inputs) {
        if (input->Rows() != rows) {
            ReportError<Operations>() << "Row size mismatch " << rows << " vs " << input->Rows();
            return false;
        }
        columns += input->Columns();
    }
    if (!out.Resize(rows, columns)) {
        return false;
    }
    int start = 0;
    for (const FloatMatrix* input : inputs) {
        CopyColumns(out, start, *input, 0, input->Columns());
        start += input->Columns();
    }
    return true;
}

bool Operations::ConcatGradient(InputGradients& to, In grad, const MatrixList& inputs) {
    int start = 0;
    for (size_t slot = 0; slot < inputs.size(); ++slot) {
        if (to.IsWanted(slot) && !SetExtract(to.Send(slot), grad, start, inputs[slot]->Columns())) {
            return false;
        }
        // Advances past unwanted inputs too, or later ones would get the wrong columns. Widths of
        // 2, 3 and 1 start at 0, 2 and 5.
        start += inputs[slot]->Columns();
    }
    return true;
}

bool Operations::SetExtract(Out out, In a, int start, int count) {
    // Subtracting avoids the overflow that start + count could cause, and is sound because `start`
    // is already known not to be negative. Of 5 columns, 2 from column 3 pass and 3 are refused. A
    // count of 0 is valid.
    if (start < 0 || count < 0 || count > a.Columns() - start) {
        ReportError<Operations>() << "Invalid range of " << count << " columns from " << start << " in " << a.Shape();
        return false;
    }
    if (!out.Resize(a.Rows(), count)) {
        return false;
    }
    CopyColumns(out, 0, a, start, count);
    return true;
}

bool Operations::ExtractGradient(Out gradA, In grad, In a, int start) {
    // Columns outside the extracted range had no effect on the output, so their gradient stays 0.
    // The range itself relies on the check in SetExtract.
    if (!SetConstant(gradA, a.Shape(), 0.0f)) {
        return false;
    }
    CopyColumns(gradA, start, grad, 0, grad.Columns());
    return true;
}

}  // namespace Brackenwold::Engine::Eigen

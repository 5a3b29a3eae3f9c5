/*
 * Implements the kernels that get their result from host data, buffer fills and buffer copies. In
 * each class `ValidateParameters` rejects bad arguments with a logged error, the constructor then
 * uses them unchecked, and `Plan` sets the output shape and records the commands for the current
 * shapes. Connections that supply nothing but a shape are not registered with `AddInput`. The
 * kernels that work on columns share `ColumnCopy`, which turns a range of columns into byte
 * offsets.
 */
#include "engine/vulkan/shaderless_kernels.h"

#include <algorithm>
#include <random>

#include "core/random.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

// Logs only on failure and hands the condition back, so that checks can be chained with `&&` and
// stop at the first one that fails.
template <class Kernel>
bool Require(bool holds, const char* message, SourceLocation where = {}) {
    if (!holds) {
        ReportError<Kernel>(where) << message;
    }
    return holds;
}

template <class Kernel>
bool RequireInput(KernelConnection connection, const char* name, SourceLocation where = {}) {
    if (!connection) {
        ReportError<Kernel>(where) << "Invalid input '" << name << "'";
    }
    return static_cast<bool>(connection);
}

/// Copies `count` columns between matrices of equal height.
CopyCommand ColumnCopy(const Buffer& source, int32_t from, const Buffer& destination, int32_t to, int32_t count) {
    // The source's column size also scales the destination offset, which is why the heights must
    // match. The products are taken in 64 bits. With columns of 16 bytes, 3 columns written from
    // column 2 on are 48 bytes at offset 32.
    const uint64_t column = ColumnBytes(source.Shape());
    return {&source, column * from, &destination, column * to, column * count};
}

bool HasColumns(const KernelInstance* reporter, MatrixShape shape, ColumnRange columns, int line = __builtin_LINE()) {
    // Added in 64 bits, since two large `int32_t` values could overflow. The end is exclusive: of
    // 5 columns, start 3 with count 2 ends at 5 and passes, while count 3 ends at 6 and is
    // refused.
    const int64_t end = int64_t{columns.Start} + columns.Count;
    if (end > shape.Columns) {
        ReportError(reporter, {"Update", line})
            << "Cannot extract " << columns.Count << " columns from column " << columns.Start << " of " << shape;
    }
    return end <= shape.Columns;
}

}  // namespace

// The constructor dereferences the pointer, so null has to be caught here.
bool InputKernelInstance::ValidateParameters(const FloatMatrix* matrix) {
    return Require<InputKernelInstance>(matrix != nullptr, "Invalid matrix");
}

InputKernelInstance::InputKernelInstance(const FloatMatrix* matrix) : matrix_(*matrix) {
    CreateOutputBuffer(BufferUsage::CpuToGpu);
}

bool InputKernelInstance::Plan() {
    GetOutput(0).SetData(matrix_.Data());
    return SetOutputShape(GetOutput(0), matrix_.Shape(), nullptr, "Update");
}

bool CounterKernelInstance::ValidateParameters(KernelConnection size) {
    return RequireInput<CounterKernelInstance>(size, "Size");
}

CounterKernelInstance::CounterKernelInstance(KernelConnection size) : size_(size) {
    CreateOutputBuffer(BufferUsage::CpuToGpu);
}

bool CounterKernelInstance::Plan() {
    if (!counters_.Resize(size_.GetShape())) {
        return false;
    }
    GetOutput(0).SetShape(counters_.Shape());
    GetOutput(0).SetData(counters_.Data());

    // Both bounds are included, so a counter is never negative.
    std::uniform_int_distribution<int> distribution(0, INT32_MAX);
    LockedRandomEngine engine;
    // Numbers are drawn row by row. Swapping the loops would give the elements other numbers from
    // the same engine state.
    for (int32_t row = 0; row < counters_.Rows(); ++row) {
        for (int32_t column = 0; column < counters_.Columns(); ++column) {
            counters_.Column(column)[row] = distribution(engine);
        }
    }
    return true;
}

bool CopyKernelInstance::ValidateParameters(KernelConnection a) {
    return RequireInput<CopyKernelInstance>(a, "A");
}

CopyKernelInstance::CopyKernelInstance(KernelConnection a) {
    AddInput(a);
    CreateOutputBuffer();
}

bool CopyKernelInstance::Plan() {
    const Buffer& source = Inputs()[0].GetBuffer();
    // The size comes from the source, so this does not depend on the output having its new shape
    // yet.
    AddCopy({.Source = &source, .Destination = &GetOutput(0), .Size = source.GetSize()});
    return SetOutputShape(GetOutput(0), source.Shape(), nullptr, "Update");
}

FillKernelInstance::FillKernelInstance(KernelConnection a, float value) : a_(a), value_(value) {
    CreateOutputBuffer();
}

// Shared by the subclasses, which differ in the shape they pass and in the `reporter` given to
// `SetOutputShape`. Nothing is recorded if the shape is refused.
bool FillKernelInstance::Fill(MatrixShape shape, const std::type_info* reporter) {
    if (!SetOutputShape(GetOutput(0), shape, reporter, "Update")) {
        return false;
    }
    AddFill(GetOutput(0), value_);
    return true;
}

bool OnesKernelInstance::ValidateParameters(KernelConnection a) {
    return RequireInput<OnesKernelInstance>(a, "A");
}

bool ZerosKernelInstance::ValidateParameters(KernelConnection a) {
    return RequireInput<ZerosKernelInstance>(a, "A");
}

bool Conv2DZerosKernelInstance::ValidateParameters(const Conv2DZerosKernelInstanceCInfo& info) {
    return RequireInput<Conv2DZerosKernelInstance>(info.A, "A");
}

bool Conv2DZerosKernelInstance::Plan() {
    MatrixShape shape;
    // The connection gives the shape of the convolution's input; the zeros take the shape of its
    // output.
    if (!ShapeRules::Conv2D(shape, a_.GetShape(), info_.OutputChannels, info_, padding_)) {
        ReportError(this, "Update") << "Failed to update shape";
        return false;
    }
    return Fill(shape, nullptr);
}

bool ConcatKernelInstance::ValidateParameters(const std::vector<KernelConnection>& operands) {
    const auto isGiven = [](KernelConnection operand) { return static_cast<bool>(operand); };
    // The test for an empty list is needed because `all_of` is true for one.
    return Require<ConcatKernelInstance>(!operands.empty() && std::all_of(operands.begin(), operands.end(), isGiven),
                                         "Invalid input");
}

ConcatKernelInstance::ConcatKernelInstance(const std::vector<KernelConnection>& operands)
    : shapes_(operands.size()), columns_(operands.size()) {
    for (size_t i = 0; i < operands.size(); ++i) {
        AddInput(operands[i]);
        // These pointers into `shapes_` hold because the vector gets its full length in the
        // initializer list and is not resized afterwards.
        shapeList_.push_back(&shapes_[i]);
    }
    CreateOutputBuffer();
}

bool ConcatKernelInstance::Plan() {
    for (size_t i = 0; i < shapes_.size(); ++i) {
        // Refreshes the shapes in place, which also updates what `shapeList_` points to, before
        // the shape rule reads it.
        shapes_[i] = Inputs()[i].GetShape();
    }
    MatrixShape shape;
    if (!ShapeRules::Concat(shape, shapeList_, 1) || !SetOutputShape(GetOutput(0), shape, nullptr, "Concat")) {
        return false;
    }

    int32_t start = 0;
    for (size_t i = 0; i < shapes_.size(); ++i) {
        // Operands lie side by side in the order given: widths of 3 and 2 columns get the ranges
        // {0, 3} and {3, 2}. The entry is overwritten in place, so references from `ColumnsOf` see
        // the new range.
        columns_[i] = {start, shapes_[i].Columns};
        AddCopy(ColumnCopy(Inputs()[i].GetBuffer(), 0, GetOutput(0), start, shapes_[i].Columns));
        start += shapes_[i].Columns;
    }
    return true;
}

bool ExtractKernelInstance::ValidateParameters(const ExtractKernelInstanceCInfo& info) {
    using Self = ExtractKernelInstance;
    // The fixed range is checked only when it will be used. A changing range may not be known yet,
    // so its values are first read in `Plan`.
    return RequireInput<Self>(info.A, "A") &&
           (info.ChangingColumns ||
            (Require<Self>(info.Columns.Start >= 0, "Must have column start index if src offset is null") &&
             Require<Self>(info.Columns.Count >= 1, "Must have column count if output shape is null")));
}

ExtractKernelInstance::ExtractKernelInstance(const ExtractKernelInstanceCInfo& info) : info_(info) {
    AddInput(info.A);
    CreateOutputBuffer();
}

bool ExtractKernelInstance::Plan() {
    // Copied once, so that the shape, the bounds check and the copy below all work from the same
    // range.
    const ColumnRange columns = info_.ChangingColumns ? *info_.ChangingColumns : info_.Columns;
    const Buffer& source = info_.A.GetBuffer();
    MatrixShape shape;
    if (!ShapeRules::Extract(shape, source.Shape(), columns.Count) || !HasColumns(this, source.Shape(), columns)) {
        return false;
    }
    GetOutput(0).SetShape(shape);
    AddCopy(ColumnCopy(source, columns.Start, GetOutput(0), 0, columns.Count));
    return true;
}

bool ExtractGradKernelInstance::ValidateParameters(const ExtractGradKernelInstanceCInfo& info) {
    using Self = ExtractGradKernelInstance;
    return RequireInput<Self>(info.Zeros, "Zeros") && RequireInput<Self>(info.Grad, "Grad") &&
           Require<Self>(info.Columns.Start >= 0, "Invalid input 'ColumnStartIndex'") &&
           Require<Self>(info.Columns.Count >= 1, "Invalid input 'ColumnCount'");
}

ExtractGradKernelInstance::ExtractGradKernelInstance(const ExtractGradKernelInstanceCInfo& info) : info_(info) {
    // Only the gradient's contents are read. `Zeros` lends its shape and is left out of the
    // inputs.
    AddInput(info.Grad);
    CreateOutputBuffer();
}

bool ExtractGradKernelInstance::Plan() {
    const MatrixShape shape = info_.Zeros.GetShape();
    // Checked against the full shape, before anything is recorded, because the copy writes at this
    // range of the output.
    if (!HasColumns(this, shape, info_.Columns)) {
        return false;
    }
    Buffer& output = GetOutput(0);
    output.SetShape(shape);
    AddFill(output, 0);
    // A pass of its own, since it overwrites some of the zeros.
    AddCopy(ColumnCopy(info_.Grad.GetBuffer(), 0, output, info_.Columns.Start, info_.Columns.Count), 1);
    return true;
}

}  // namespace Brackenwold::Engine::Vulkan

/*
 * Declares kernel instances that record no dispatch of their own. Callers go through the static
 * `ValidateParameters` before the constructor, which relies on its result, and the work itself is
 * recorded by the private `Plan` override. The constant-valued kernels share `FillKernelInstance`,
 * while the column kernels describe their slices with `ColumnRange`, which lets the range that a
 * concatenation reports drive a later extraction.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "brackenwold/context.h"
#include "engine/shape_rules.h"
#include "engine/vulkan/kernel_instance.h"

// The kernels that upload, fill or copy. A range of columns is one run of bytes, so none of them needs a shader.

namespace Brackenwold::Engine::Vulkan {

class InputKernelInstance final : public Implements<InputKernelInstance, KernelInstance> {
public:
    static bool ValidateParameters(const FloatMatrix* matrix);
    explicit InputKernelInstance(const FloatMatrix* matrix);

private:
    bool Plan() override;

    // Borrowed, not copied: the matrix has to outlive the kernel, and its data and shape are read
    // again in every `Plan`.
    const FloatMatrix& matrix_;
};

// Fills a matrix of the connection's shape with fresh random integers on the host each time it is
// planned.
class CounterKernelInstance final : public Implements<CounterKernelInstance, KernelInstance> {
public:
    static bool ValidateParameters(KernelConnection size);
    explicit CounterKernelInstance(KernelConnection size);

private:
    bool Plan() override;

    const KernelConnection size_;
    // Host storage for the numbers. Its address is handed to the output buffer, so it is a member
    // and not a local of `Plan`.
    Eigen::Matrix<int> counters_;
};

class CopyKernelInstance final : public Implements<CopyKernelInstance, KernelInstance> {
public:
    static bool ValidateParameters(KernelConnection a);
    explicit CopyKernelInstance(KernelConnection a);

private:
    bool Plan() override;
};

/// One value in every element, in a shape that follows a connection.
class FillKernelInstance : public KernelInstance {
protected:
    FillKernelInstance(KernelConnection a, float value);

    bool Plan() override { return Fill(a_.GetShape(), nullptr); }
    // `reporter` is passed on to `SetOutputShape` and may be null.
    bool Fill(MatrixShape shape, const std::type_info* reporter);

    const KernelConnection a_;

private:
    const float value_;
};

class OnesKernelInstance final : public Implements<OnesKernelInstance, FillKernelInstance> {
public:
    static bool ValidateParameters(KernelConnection a);
    explicit OnesKernelInstance(KernelConnection a) : Implements(a, 1.0F) {}

private:
    // Differs from the inherited version only in naming this class as the reporter.
    bool Plan() override { return Fill(a_.GetShape(), &typeid(OnesKernelInstance)); }
};

class ZerosKernelInstance final : public Implements<ZerosKernelInstance, FillKernelInstance> {
public:
    static bool ValidateParameters(KernelConnection a);
    explicit ZerosKernelInstance(KernelConnection a) : Implements(a, 0.0F) {}
};

struct Conv2DZerosKernelInstanceCInfo {
    // The input of the convolution, not a model for the output: `Plan` derives the output shape
    // from it with `Info` and `Padding`.
    KernelConnection A;
    Conv2DInfo Info;
    Conv2DPadding Padding;
};

class Conv2DZerosKernelInstance final : public Implements<Conv2DZerosKernelInstance, FillKernelInstance> {
public:
    static bool ValidateParameters(const Conv2DZerosKernelInstanceCInfo& info);
    explicit Conv2DZerosKernelInstance(const Conv2DZerosKernelInstanceCInfo& info)
        : Implements(info.A, 0.0F), info_(info.Info), padding_(info.Padding) {}

private:
    bool Plan() override;

    const Conv2DInfo info_;
    const Conv2DPadding padding_;
};

// Columns from `Start` up to but not including `Start + Count`: {2, 3} covers columns 2, 3 and 4.
struct ColumnRange {
    int32_t Start = 0;
    int32_t Count = 0;
};

class ConcatKernelInstance final : public Implements<ConcatKernelInstance, KernelInstance> {
public:
    static bool ValidateParameters(const std::vector<KernelConnection>& operands);
    explicit ConcatKernelInstance(const std::vector<KernelConnection>& operands);

    /// Where an operand lies in the output. The reference stays valid and follows every update.
    const ColumnRange& ColumnsOf(size_t operand) const { return columns_.at(operand); }

private:
    bool Plan() override;

    std::vector<MatrixShape> shapes_;
    // Points into `shapes_`, so that vector must not be resized once this is filled.
    ShapeRules::ShapeList shapeList_;
    std::vector<ColumnRange> columns_;
};

struct ExtractKernelInstanceCInfo {
    KernelConnection A;
    // Has to be valid, with a start of at least 0 and a count of at least 1, unless
    // `ChangingColumns` is set.
    ColumnRange Columns;
    /// Read at every update in place of `Columns`, if set.
    const ColumnRange* ChangingColumns = nullptr;
};

class ExtractKernelInstance final : public Implements<ExtractKernelInstance, KernelInstance> {
public:
    static bool ValidateParameters(const ExtractKernelInstanceCInfo& info);
    explicit ExtractKernelInstance(const ExtractKernelInstanceCInfo& info);

private:
    bool Plan() override;

    // A copy of the arguments, but `ChangingColumns` inside it is still a borrowed pointer, whose
    // target must live as long as the kernel plans.
    const ExtractKernelInstanceCInfo info_;
};

struct ExtractGradKernelInstanceCInfo {
    /// Gives the shape of the zeros around the gradient.
    KernelConnection Zeros;
    KernelConnection Grad;
    // Where the gradient goes within the zeros. With {2, 3}, its first column lands in column 2
    // and the columns outside 2 to 4 stay zero.
    ColumnRange Columns;
};

class ExtractGradKernelInstance final : public Implements<ExtractGradKernelInstance, KernelInstance> {
public:
    static bool ValidateParameters(const ExtractGradKernelInstanceCInfo& info);
    explicit ExtractGradKernelInstance(const ExtractGradKernelInstanceCInfo& info);

private:
    bool Plan() override;

    const ExtractGradKernelInstanceCInfo info_;
};

}  // namespace Brackenwold::Engine::Vulkan

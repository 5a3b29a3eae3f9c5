#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "brackenwold/context.h"
#include "core/matrix.h"
#include "core/report.h"
#include "core/scope_guard.h"
#include "engine/cpu/input_gradients.h"
#include "engine/cpu/workspace.h"
#include "engine/operation_type.h"

namespace Brackenwold::Engine::Eigen {

struct Range;

/// The CPU kernels, defined by family under kernels/. Each sizes what it writes, and gives false after a report when
/// its operands do not fit or memory runs out. A gradient kernel runs only after its forward kernel has accepted the
/// same operands, with a `grad` of the output's shape.
class Operations {
public:
    using In = const FloatMatrix&;
    using Out = FloatMatrix&;
    using MatrixList = std::vector<const FloatMatrix*>;
    using Spans = std::vector<NormalizeNodeColumnSpan>;

    struct ImageSize {
        int width;
        int height;
        int channels;
    };

    struct Border {
        int left;
        int right;
        int top;
        int bottom;
    };

    /// The kernels of an operation with one input `x`, the output `y` and no parameters.
    struct UnaryKernels {
        bool (*forward)(Out y, In x);
        bool (*gradient)(Out gradX, In grad, In x, In y);
    };

    /// The time of one step of a matrix product, relative to one of an element-wise sum.
    static constexpr double kWorkPerMultiplyAdd = 0.2;

    // arithmetic.cpp. `out` may be an operand of the result's shape.
    static bool SetAdd(Out out, In a, In b);
    static bool AddGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace);
    static bool SetSubtract(Out out, In a, In b);
    static bool SubtractGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace);
    static bool SetMultiplyMatrix(Out out, In a, In b);
    static bool MultiplyMatrixGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace);
    static bool SetDivideMatrix(Out out, In a, In b);
    static bool DivideMatrixGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace);
    static bool SetMinimum(Out out, In a, In b);
    static bool MinimumGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace);
    static bool SetMaximum(Out out, In a, In b);
    static bool MaximumGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace);

    // matrix_product.cpp
    static bool SetMatMul(Out out, In a, In b, Workspace& workspace);
    /// Whether `SetRowPlusProduct` gives what `SetMatMul` and then `SetAdd` of `row` would, bit for bit.
    static bool AddsRowToProduct(In row, In a, In b);
    /// `row` added to each row of a x b, in one pass over `out`.
    static bool SetRowPlusProduct(Out out, In row, In a, In b, Workspace& workspace);
    /// The padded rows of `rows` of what `SetRowPlusProduct` gives, bit for bit, as the rows of `block` from its first
    /// on. The rows start at a whole register tile of the product.
    static bool SetRowPlusProductRows(Out block, In row, In a, In b, const Range& rows, Workspace& workspace);
    static bool MatMulGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace);

    // unary.cpp
    /// For an operation that maps each element by itself, `Pow` aside.
    static UnaryKernels GetElementKernels(OperationType type);
    /// `addend` plus the gradient of a square, as `SetAdd` gives it from the gradient's own matrix.
    static bool AddSquareGradient(Out out, In addend, In grad, In x);
    static bool SetPow(Out out, In x, float power);
    static bool PowGradient(Out gradX, In grad, In x, float power);

    // row_wise.cpp
    static bool SetSoftmax(Out out, In x);
    static bool SoftmaxGradient(Out gradX, In grad, In x, In y);
    static bool SetLogSoftmax(Out out, In x);
    static bool LogSoftmaxGradient(Out gradX, In grad, In x, In y);
    static bool SetLength(Out out, In x);
    static bool LengthGradient(Out gradX, In grad, In x, In y);
    static bool SetNormalize(Out out, In x, const Spans& spans, bool allowSmallLengths);
    static bool NormalizeGradient(Out gradX, In grad, In x, const Spans& spans, bool allowSmallLengths,
                                  Workspace& workspace);
    static bool SetRotate2D(Out out, In vectors, In rotations);
    static bool Rotate2DGrad(InputGradients& to, In grad, In vectors, In rotations, Workspace& workspace);

    // convolution.cpp
    /// A convolution of a batch of at least `kMinDirectSamples` whose filters hold at most `kMaxDirectWeights` weights
    /// sums each output and each gradient straight from the inputs under its filter, with vectors of samples. Reading
    /// every weight again at each pixel then costs less than unfolding the patches and packing them for products,
    /// which larger filters go through, and smaller batches, which would leave most lanes to the padding.
    static constexpr int64_t kMaxDirectWeights = 16'384;
    static constexpr int kMinDirectSamples = 16;
    /// Which way convolutions go: the one that those limits choose, or always one of the two.
    enum class ConvolutionWay : uint8_t { Chosen, Direct, Products };
    /// Sends convolutions one way for as long as it lives, so that tests can take either. Change it only while nothing
    /// runs.
    class ScopedConvolutionWay : public ScopedValue<ConvolutionWay> {
    public:
        explicit ScopedConvolutionWay(ConvolutionWay way) : ScopedValue(Way(), way) {}
    };
    static std::atomic<ConvolutionWay>& Way();
    /// With `row`, one row of the output's width, `out` takes the values that an `Add` of the row to each row of the
    /// convolution would give; with `rectifies`, those that a `Relu` of that would give.
    static bool SetConv2D(Out out, In images, const MatrixList& filters, const Conv2DInfo& info,
                          const Conv2DPadding& padding, Workspace& workspace, const FloatMatrix* row = nullptr,
                          bool rectifies = false);
    static bool Conv2DGradient(InputGradients& to, In grad, In images, const MatrixList& filters,
                               const Conv2DInfo& info, const Conv2DPadding& padding, Workspace& workspace);
    /// What a maximum pool of a `Relu` of an operation's output would send that output: the pool's incoming gradient,
    /// where its maxima were, its output and the size of its input, as `PoolGradient` with `rectified` takes them.
    struct PooledGradient {
        const FloatMatrix& grad;
        const FloatMatrix& codes;
        const FloatMatrix& maxima;
        ImageSize size;
    };
    /// `Conv2DGradient` of the gradient that `pooled` would send, which the filters' gradient of a convolution summed
    /// directly reads as it goes, a few pixels at a time, where the images' gradient is not wanted and the pool's image
    /// is the convolution's output: the gradient is then never written at its full size. Elsewhere `spread` takes it
    /// whole first.
    static bool Conv2DPooledGradient(InputGradients& to, const PooledGradient& pooled, Out spread, In images,
                                     const MatrixList& filters, const Conv2DInfo& info, const Conv2DPadding& padding,
                                     Workspace& workspace);

    // pooling.cpp. `size` is that of the input, and `codes` says which cell of each window held its maximum.
    static bool SetPool(Out out, Out codes, In a, PoolType type, ImageSize size);
    /// Where `rectified` is given, the pool's output, the gradient of a maximum that is not above 0 is 0 too: what a
    /// `Relu` under the pool would send its input.
    static bool PoolGradient(Out gradA, In grad, In codes, PoolType type, ImageSize size,
                             const FloatMatrix* rectified = nullptr);
    /// Column `column` of what `PoolGradient` of a maximum pool with `rectified` writes, over `rows` of whole vectors,
    /// into `target`.
    static void SpreadPooledColumn(float* target, const PooledGradient& pooled, int column, int rows);
    static bool SetUnpool(Out out, In codes, In a, PoolType type, ImageSize size);
    static bool UnpoolGradient(Out gradA, In grad, In codes, PoolType type, ImageSize size);

    // reduction.cpp
    static bool SetReduceMean(Out out, In a, int axis);
    static bool ReduceMeanGradient(Out gradA, In grad, In a, int axis);
    static bool SetReduceSum(Out out, In a, int axis);
    /// The column sums of the squares of `a`, which must not be empty, as `SetReduceSum` along the rows gives them from
    /// the squares' matrix, without writing that matrix.
    static bool SetColumnSumsOfSquares(Out out, In a, Workspace& workspace);
    static bool ReduceSumGradient(Out gradA, In grad, In a, int axis);
    /// Sums `grad` over the dimensions in which an operand of `shape` was broadcast.
    static bool ReduceGradientToShape(Out out, In grad, MatrixShape shape);

    // structure.cpp
    static bool SetCopy(Out out, In a);
    /// Writes the rows of `block` from its first on into the rows of `rows` of `out`, whose columns it has. With
    /// `streams`, past the caches where the rows start and end at whole lines: for rows that the next kernel reads
    /// from `block`.
    static void CopyRowsInto(Out out, const Range& rows, In block, bool streams);
    static bool SetConstant(Out out, MatrixShape shape, float value);
    static bool SetPad(Out out, In a, Border border);
    static bool PadGradient(Out gradA, In grad, In a, Border border);
    static bool SetExpandRows(Out out, In a, In b);
    static bool ExpandRowsGradient(InputGradients& to, In grad, In a, In b, Workspace& workspace);
    static bool SetConcat(Out out, const MatrixList& inputs);
    static bool ConcatGradient(InputGradients& to, In grad, const MatrixList& inputs);
    static bool SetExtract(Out out, In a, int start, int count);
    static bool ExtractGradient(Out gradA, In grad, In a, int start);

    // sampling.cpp
    static bool SetRandomChoice(Out out, In scores, int axis, Workspace& workspace);
    static bool SetMaxChoice(Out out, In scores, int axis);
    static bool SetNormal(Out out, In mean, In variance);
    static bool SetMultiplexer(Out out, In selector, const MatrixList& candidates, ChoiceType type,
                               Workspace& workspace);
    /// For `ChoiceType::Max`; a random choice passes no gradient.
    static bool MultiplexerGradient(InputGradients& to, In grad, In selector, Workspace& workspace);

    /// Reports "`text`[a] and [b]" as the calling kernel, and gives false.
    [[gnu::cold]] static bool Refuse(const char* text, In a, In b, SourceLocation where = {}) {
        ReportError<Operations>(where) << text << a.Shape() << " and " << b.Shape();
        return false;
    }
};

}  // namespace Brackenwold::Engine::Eigen

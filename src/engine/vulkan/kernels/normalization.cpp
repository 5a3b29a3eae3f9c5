/*
 * Normalizes rows over one or more column spans, and computes row lengths and the gradients of
 * both operations. ThroughSpans drives normalization in both directions: for each span it squares
 * the input, sums the squares and hands them to a step that makes the actual kernel. The output of
 * one step is the value given to the next, so the order of the spans is kept in the chain.
 */
#include "core/report.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

/// The first two words are a span, which must lie within the matrix.
bool UpdateKernelShape(KernelShapes& shapes) {
    // Widening to 64 bits keeps start + count from wrapping. In a matrix of 40 columns, start 30
    // with count 10 just fits and count 11 is refused, while a count of 0 passes.
    const int64_t start = shapes.Word(0);
    const int64_t count = shapes.Word(1);
    if (start < 0 || count < 0 || start + count > shapes.In[0].Columns) {
        ReportError() << "Invalid span of " << count << " columns from column " << start << " in " << shapes.In[0];
        return false;
    }
    return SameShapeAs<0>(shapes);
}

}  // namespace

BRACKENWOLD_KERNEL(NormalizeSqKernel, .Module = "normalize", .Connections = {Bound("A")}, .Shape = UpdateKernelShape);
BRACKENWOLD_KERNEL(NormalizeKernel, .Module = "normalize", .Connections = {Bound("A"), Bound("SumSq")},
                   .Extents = {Output(0), Connection(1)}, .Shape = UpdateKernelShape);
BRACKENWOLD_KERNEL(NormalizeGradKernel, .Module = "normalize_grad",
                   .Connections = {Bound("G"), Bound("A"), Bound("LenSq"), Bound("LastIt")},
                   .Extents = {Output(0), Connection(2)}, .Shape = UpdateKernelShape);
BRACKENWOLD_KERNEL(LengthGradKernel, .Module = "length_grad",
                   .Connections = {Bound("Grad"), Bound("A"), Bound("SumSq")}, .Shape = SameShapeAs<1>);

namespace {

/// Passes `value` through `step(value, squaredLengths, words)` once for each span. The lengths are always those of the
/// operation's input, whatever the earlier spans made of it.
template <class Step>
KernelConnection ThroughSpans(KernelChain& chain, KernelConnection value, std::vector<NormalizeNodeColumnSpan> spans,
                              bool allowSmallLengths, Step step) {
    // An empty list still makes one pass, with a default span. The list is taken by value so that
    // this entry does not reach the caller's.
    if (spans.empty()) {
        spans.emplace_back();
    }
    const float largestUnscaled = allowSmallLengths ? 1.0f : 0.0f;
    for (const NormalizeNodeColumnSpan& span : spans) {
        const auto start = static_cast<int32_t>(span.Start);
        const auto count = static_cast<int32_t>(span.Count > 0 ? span.Count : 0);
        const KernelConnection squares = chain.Make(kNormalizeSqKernel, {chain.Input(0)}, {start, count});
        // The float shares the block with two integers. A step must use the words during its call,
        // since the array ends with the iteration.
        const KernelWord words[] = {start, count, largestUnscaled};
        value = step(value, chain.ReduceSum(ReduceColumns, squares), std::span(words));
    }
    return value;
}

KernelConnection SquaredLengths(KernelChain& chain) {
    return chain.ReduceSum(ReduceColumns, chain.Make(kSquareKernel, {chain.Input(0)}));
}

}  // namespace

KernelConnection Operations::CreateNormalize(KernelChain& chain, const std::vector<NormalizeNodeColumnSpan>& spans,
                                             bool allowSmallLengths) {
    const auto step = [&](KernelConnection soFar, KernelConnection squaredLengths, std::span<const KernelWord> words) {
        return chain.Make(kNormalizeKernel, {soFar, squaredLengths}, words);
    };
    return ThroughSpans(chain, chain.Input(0), spans, allowSmallLengths, step);
}

InputGradients Operations::CreateNormalizeGradient(KernelChain& chain, KernelConnection gradient,
                                                   const std::vector<NormalizeNodeColumnSpan>& spans,
                                                   bool allowSmallLengths) {
    const auto step = [&](KernelConnection soFar, KernelConnection squaredLengths, std::span<const KernelWord> words) {
        // Only soFar changes its role from span to span. It begins as the gradient itself, so for
        // the first span connections 0 and 3 are the same.
        return chain.Make(kNormalizeGradKernel, {gradient, chain.Input(0), squaredLengths, soFar}, words);
    };
    return {ThroughSpans(chain, gradient, spans, allowSmallLengths, step)};
}

KernelConnection Operations::CreateLength(KernelChain& chain) {
    return chain.Make(kSqrtKernel, {SquaredLengths(chain)});
}

InputGradients Operations::CreateLengthGradient(KernelChain& chain, KernelConnection gradient) {
    // The kernel takes the squared lengths, so no square root is made here. Its output has the
    // shape of the input, connection 1.
    return {chain.Make(kLengthGradKernel, {gradient, chain.Input(0), SquaredLengths(chain)})};
}

}  // namespace Brackenwold::Engine::Vulkan

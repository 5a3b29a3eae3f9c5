/*
 * Builds the kernels for operations that rearrange values, and for their gradients. Padding has
 * two kernel rows of its own, which run one shader module with the same words and differ in how
 * the output gets its shape. Concatenation and extraction are left to helpers of the chain, and a
 * stopped gradient adds no kernel on the way forward. The gradient factories return their entries
 * in the order of the chain's inputs.
 */
#include "core/report.h"
#include "engine/shape_rules.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

/// The words are the paddings: left, top, right, bottom.
bool UpdateKernelShape(KernelShapes& shapes) {
    // The words alternate between the axes, whereas Pad takes left, right, top, bottom.
    // CreatePad(chain, 1, 2, 3, 4) stores 1, 3, 2, 4, which is read here as left 1, top 3, right
    // 2, bottom 4, so Pad gets 1, 2, 3, 4 again.
    const int left = shapes.Word(0), top = shapes.Word(1), right = shapes.Word(2), bottom = shapes.Word(3);
    if (left < 0 || top < 0 || right < 0 || bottom < 0) {
        ReportError() << "Invalid padding. Padding should be >= 0.";
        return false;
    }
    return ShapeRules::Pad(shapes.Out[0], shapes.In[0], left, right, top, bottom);
}

}  // namespace

BRACKENWOLD_KERNEL(PadKernel, .Module = "pad", .Connections = {Bound("A")}, .Extents = {Output(0), Connection(0)},
                   .Shape = UpdateKernelShape);
// The result takes the shape of connection 1, the unpadded input, so UpdateKernelShape has no part
// in the gradient.
BRACKENWOLD_KERNEL(PadGradKernel, .Module = "pad", .Connections = {Bound("G"), Held("A")},
                   .Extents = {Output(0), Connection(0)}, .Shape = SameShapeAs<1>);

KernelConnection Operations::CreatePad(KernelChain& chain, int left, int right, int top, int bottom) {
    return chain.Make(kPadKernel, {chain.Input(0)}, {left, top, right, bottom});
}

InputGradients Operations::CreatePadGradient(KernelChain& chain, KernelConnection gradient, int left, int right,
                                             int top, int bottom) {
    return {chain.Make(kPadGradKernel, {gradient, chain.Input(0)}, {left, top, right, bottom})};
}

KernelConnection Operations::CreateConcat(KernelChain& chain) {
    std::vector<KernelConnection> operands;
    for (size_t i = 0; i < chain.InputCount(); ++i) {
        operands.push_back(chain.Input(i));
    }
    return chain.Concat(operands);
}

InputGradients Operations::CreateConcatGradient(KernelChain& chain, KernelConnection gradient) {
    InputGradients pieces;
    for (size_t i = 0; i < chain.InputCount(); ++i) {
        // Piece i is the gradient of input i, so this loop has to keep the order in which
        // CreateConcat collected the operands.
        pieces.push_back(chain.ExtractOperand(gradient, chain.Result(), i));
    }
    return pieces;
}

KernelConnection Operations::CreateExtract(KernelChain& chain, int columnStart, int columnCount) {
    return chain.Extract(chain.Input(0), columnStart, columnCount);
}

InputGradients Operations::CreateExtractGradient(KernelChain& chain, KernelConnection gradient, int columnStart,
                                                 int columnCount) {
    return {chain.ExtractGrad(chain.Input(0), gradient, columnStart, columnCount)};
}

KernelConnection Operations::CreateStopGradient(KernelChain& chain) {
    // The operation's value is the input's own connection, with no copy in between.
    return chain.Input(0);
}

InputGradients Operations::CreateStopGradientGradient(KernelChain& chain, KernelConnection gradient) {
    // The input still gets an entry, made of zeros, rather than an empty list.
    return {chain.Zeros(gradient)};
}

}  // namespace Brackenwold::Engine::Vulkan

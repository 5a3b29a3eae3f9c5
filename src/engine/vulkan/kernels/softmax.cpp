/*
 * Builds softmax along an axis and log softmax over the columns, with their gradients. Each
 * forward pass finds a maximum, takes exponentials and reduces these to a sum for the last kernel
 * to normalize by. The gradients start from the forward result and need one sum reduction each.
 */
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {

BRACKENWOLD_KERNEL(SoftmaxExpKernel, .Module = "softmax", .Connections = {Bound("A"), Bound("MaxCoeff")},
                   .Extents = {Output(0), Connection(1)});
BRACKENWOLD_KERNEL(SoftmaxKernel, .Module = "softmax", .Connections = {Bound("Exp"), Bound("Sum")},
                   .Extents = {Output(0), Connection(1)});
BRACKENWOLD_KERNEL(SoftmaxGradDyyKernel, .Module = "softmax", .Connections = {Bound("G"), Bound("R")});
BRACKENWOLD_KERNEL(SoftmaxGradKernel, .Module = "softmax", .Connections = {Bound("G"), Bound("R"), Bound("Sum")},
                   .Extents = {Output(0), Connection(2)});

BRACKENWOLD_KERNEL(LogSoftmaxXKernel, .Module = "log_softmax", .Connections = {Bound("A"), Bound("MaxCoeff")},
                   .Outputs = 2, .Extents = {Output(0), Connection(1)});
BRACKENWOLD_KERNEL(LogSoftmaxKernel, .Module = "log_softmax", .Connections = {Bound("X"), Bound("SumExpX")},
                   .Extents = {Output(0), Connection(1)});
BRACKENWOLD_KERNEL(LogSoftmaxGradKernel, .Module = "log_softmax",
                   .Connections = {Bound("G"), Bound("R"), Bound("GSum")}, .Extents = {Output(0), Connection(2)});

KernelConnection Operations::CreateSoftmax(KernelChain& chain, int axis) {
    const ReductionFlags flags = ReductionFlagsOf(axis);
    const KernelConnection scores = chain.Input(0);
    // Taking one value from all scores of a group leaves their softmax unchanged, and taking the
    // maximum keeps the largest exponential at 1, so large scores cannot overflow.
    const KernelConnection exponentials = chain.Make(kSoftmaxExpKernel, {scores, chain.ReduceMax(flags, scores)});
    return chain.Make(kSoftmaxKernel, {exponentials, chain.ReduceSum(flags, exponentials)});
}

InputGradients Operations::CreateSoftmaxGradient(KernelChain& chain, KernelConnection gradient, int axis) {
    const KernelConnection products = chain.Make(kSoftmaxGradDyyKernel, {gradient, chain.Result()});
    const KernelConnection sums = chain.ReduceSum(ReductionFlagsOf(axis), products);
    // With results 0.25 and 0.75 and gradients 1 and 0, the sum of products is 0.25, and result *
    // (gradient - sum) gives 0.1875 and -0.1875.
    return {chain.Make(kSoftmaxGradKernel, {gradient, chain.Result(), sums})};
}

KernelConnection Operations::CreateLogSoftmax(KernelChain& chain) {
    const KernelConnection scores = chain.Input(0);
    const KernelConnection shifted = chain.Make(kLogSoftmaxXKernel, {scores, chain.ReduceMax(ReduceColumns, scores)});
    // One kernel gives the shifted scores as output 0 and their exponentials as output 1.
    const KernelConnection exponentials = shifted.Output(1);
    return chain.Make(kLogSoftmaxKernel, {shifted, chain.ReduceSum(ReduceColumns, exponentials)});
}

InputGradients Operations::CreateLogSoftmaxGradient(KernelChain& chain, KernelConnection gradient) {
    // The gradients are summed without a product first, because the derivative of the logarithm
    // cancels that factor.
    return {chain.Make(kLogSoftmaxGradKernel, {gradient, chain.Result(), chain.ReduceSum(ReduceColumns, gradient)})};
}

}  // namespace Brackenwold::Engine::Vulkan

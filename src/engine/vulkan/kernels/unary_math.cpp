/*
 * Pairs each elementwise function with a gradient kernel that runs the same shader module. A
 * gradient row puts the incoming gradient first and then what the derivative is made from: the
 * input, or the forward result where that is cheaper to reuse. The factories below pass their
 * connections in the order of the rows, which is what ties the two together, so a row and its
 * factory have to change as one.
 */
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {

BRACKENWOLD_KERNEL(NegateKernel, .Module = "negate", .Connections = {Bound("A")});
// The derivative is -1 everywhere, so the values of A play no part in it.
BRACKENWOLD_KERNEL(NegateGradKernel, .Module = "negate", .Connections = {Bound("G"), Held("A")});
BRACKENWOLD_KERNEL(AbsKernel, .Module = "abs", .Connections = {Bound("A")});
// The derivative is the sign of A, so the input itself is needed.
BRACKENWOLD_KERNEL(AbsGradKernel, .Module = "abs", .Connections = {Bound("G"), Bound("A")});
BRACKENWOLD_KERNEL(SquareKernel, .Module = "square", .Connections = {Bound("A")});
// The derivative is 2A: an input of 3 and a gradient of 0.5 give 3.
BRACKENWOLD_KERNEL(SquareGradKernel, .Module = "square", .Connections = {Bound("G"), Bound("A")});
BRACKENWOLD_KERNEL(SqrtKernel, .Module = "sqrt", .Connections = {Bound("A")});
// With R as the root, the derivative is 1 / (2R), so the result stands in for a second square
// root. For A = 9 and R = 3 it is 1/6.
BRACKENWOLD_KERNEL(SqrtGradKernel, .Module = "sqrt", .Connections = {Bound("G"), Bound("R"), Held("A")});
BRACKENWOLD_KERNEL(ExpKernel, .Module = "exp", .Connections = {Bound("A")});
// The exponential is its own derivative, so the gradient is G times R.
BRACKENWOLD_KERNEL(ExpGradKernel, .Module = "exp", .Connections = {Bound("G"), Bound("R"), Held("A")});
BRACKENWOLD_KERNEL(LogKernel, .Module = "log", .Connections = {Bound("A")});
// The derivative is 1 / A, which the logarithm itself can't provide cheaply.
BRACKENWOLD_KERNEL(LogGradKernel, .Module = "log", .Connections = {Bound("G"), Bound("A")});
BRACKENWOLD_KERNEL(PowKernel, .Module = "pow", .Connections = {Bound("A")});
BRACKENWOLD_KERNEL(PowGradKernel, .Module = "pow", .Connections = {Bound("G"), Bound("A")});

KernelConnection Operations::CreateNegate(KernelChain& chain) {
    return chain.Make(kNegateKernel, {chain.Input(0)});
}

InputGradients Operations::CreateNegateGradient(KernelChain& chain, KernelConnection gradient) {
    return {chain.Make(kNegateGradKernel, {gradient, chain.Input(0)})};
}

KernelConnection Operations::CreateAbs(KernelChain& chain) {
    return chain.Make(kAbsKernel, {chain.Input(0)});
}

InputGradients Operations::CreateAbsGradient(KernelChain& chain, KernelConnection gradient) {
    return {chain.Make(kAbsGradKernel, {gradient, chain.Input(0)})};
}

KernelConnection Operations::CreateSquare(KernelChain& chain) {
    return chain.Make(kSquareKernel, {chain.Input(0)});
}

InputGradients Operations::CreateSquareGradient(KernelChain& chain, KernelConnection gradient) {
    return {chain.Make(kSquareGradKernel, {gradient, chain.Input(0)})};
}

KernelConnection Operations::CreateSqrt(KernelChain& chain) {
    return chain.Make(kSqrtKernel, {chain.Input(0)});
}

InputGradients Operations::CreateSqrtGradient(KernelChain& chain, KernelConnection gradient) {
    // Result() is the value that CreateSqrt made, and it has to come before the input to land in
    // R.
    return {chain.Make(kSqrtGradKernel, {gradient, chain.Result(), chain.Input(0)})};
}

KernelConnection Operations::CreateExp(KernelChain& chain) {
    return chain.Make(kExpKernel, {chain.Input(0)});
}

InputGradients Operations::CreateExpGradient(KernelChain& chain, KernelConnection gradient) {
    return {chain.Make(kExpGradKernel, {gradient, chain.Result(), chain.Input(0)})};
}

KernelConnection Operations::CreateLog(KernelChain& chain) {
    return chain.Make(kLogKernel, {chain.Input(0)});
}

InputGradients Operations::CreateLogGradient(KernelChain& chain, KernelConnection gradient) {
    return {chain.Make(kLogGradKernel, {gradient, chain.Input(0)})};
}

KernelConnection Operations::CreatePow(KernelChain& chain, float exponent) {
    // The exponent travels as a word, not as a connection, and so gets no gradient.
    return chain.Make(kPowKernel, {chain.Input(0)}, {exponent});
}

InputGradients Operations::CreatePowGradient(KernelChain& chain, KernelConnection gradient, float exponent) {
    // The derivative is exponent * A^(exponent - 1), so this has to be the forward exponent: for A
    // = 2 and exponent 3 it is 12.
    return {chain.Make(kPowGradKernel, {gradient, chain.Input(0)}, {exponent})};
}

}  // namespace Brackenwold::Engine::Vulkan

/*
 * Declares the one-input activation kernels and places them, with their gradients, in a kernel
 * chain. Each declaration also enters its row in the kernel table while the library loads. A
 * forward function runs its kernel on the chain's input; the gradient function passes the incoming
 * gradient first, then the forward result, the input or both. No row here sets Outputs, Extents or
 * Shape, so each kernel makes one output with the shape of its first connection.
 */
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {

BRACKENWOLD_KERNEL(SigmoidKernel, .Module = "sigmoid", .Connections = {Bound("A")});
// Three storage bindings: the output, then the two bound connections. The held one takes no
// binding and need not run for this kernel's sake.
BRACKENWOLD_KERNEL(SigmoidGradKernel, .Module = "sigmoid", .Connections = {Bound("G"), Bound("R"), Held("A")});
BRACKENWOLD_KERNEL(TanhKernel, .Module = "tanh", .Connections = {Bound("A")});
BRACKENWOLD_KERNEL(TanhGradKernel, .Module = "tanh", .Connections = {Bound("G"), Bound("R"), Held("A")});
BRACKENWOLD_KERNEL(ReluKernel, .Module = "relu", .Connections = {Bound("A")});
// Shares its module with the forward kernel; the macro turns the row's name into the entry point,
// which tells the two apart.
BRACKENWOLD_KERNEL(ReluGradKernel, .Module = "relu", .Connections = {Bound("G"), Bound("A")});
BRACKENWOLD_KERNEL(Relu6Kernel, .Module = "relu6", .Connections = {Bound("A")});
BRACKENWOLD_KERNEL(Relu6GradKernel, .Module = "relu6", .Connections = {Bound("G"), Bound("A")});
BRACKENWOLD_KERNEL(LeakyReluKernel, .Module = "leaky_relu", .Connections = {Bound("A")});
BRACKENWOLD_KERNEL(LeakyReluGradKernel, .Module = "leaky_relu", .Connections = {Bound("G"), Bound("A")});
BRACKENWOLD_KERNEL(EluKernel, .Module = "elu", .Connections = {Bound("A")});
// The default shape rule copies connection 0, so the gradient must stay first in this list for the
// output to take its shape.
BRACKENWOLD_KERNEL(EluGradKernel, .Module = "elu", .Connections = {Bound("G"), Bound("R"), Held("A")});
BRACKENWOLD_KERNEL(SeluKernel, .Module = "selu", .Connections = {Bound("A")});
BRACKENWOLD_KERNEL(SeluGradKernel, .Module = "selu", .Connections = {Bound("G"), Bound("R"), Held("A")});
BRACKENWOLD_KERNEL(SoftplusKernel, .Module = "softplus", .Connections = {Bound("A")});
BRACKENWOLD_KERNEL(SoftplusGradKernel, .Module = "softplus", .Connections = {Bound("G"), Bound("A")});

KernelConnection Operations::CreateSigmoid(KernelChain& chain) {
    return chain.Make(kSigmoidKernel, {chain.Input(0)});
}

InputGradients Operations::CreateSigmoidGradient(KernelChain& chain, KernelConnection gradient) {
    // The order must match the row's connections. Binding the forward result makes the forward
    // kernel run before this one.
    return {chain.Make(kSigmoidGradKernel, {gradient, chain.Result(), chain.Input(0)})};
}

KernelConnection Operations::CreateTanh(KernelChain& chain) {
    return chain.Make(kTanhKernel, {chain.Input(0)});
}

InputGradients Operations::CreateTanhGradient(KernelChain& chain, KernelConnection gradient) {
    return {chain.Make(kTanhGradKernel, {gradient, chain.Result(), chain.Input(0)})};
}

KernelConnection Operations::CreateRelu(KernelChain& chain) {
    return chain.Make(kReluKernel, {chain.Input(0)});
}

InputGradients Operations::CreateReluGradient(KernelChain& chain, KernelConnection gradient) {
    // Works from the input alone, so this kernel does not itself require the forward result to
    // have been computed.
    return {chain.Make(kReluGradKernel, {gradient, chain.Input(0)})};
}

KernelConnection Operations::CreateRelu6(KernelChain& chain) {
    return chain.Make(kRelu6Kernel, {chain.Input(0)});
}

InputGradients Operations::CreateRelu6Gradient(KernelChain& chain, KernelConnection gradient) {
    return {chain.Make(kRelu6GradKernel, {gradient, chain.Input(0)})};
}

KernelConnection Operations::CreateLeakyRelu(KernelChain& chain) {
    return chain.Make(kLeakyReluKernel, {chain.Input(0)});
}

InputGradients Operations::CreateLeakyReluGradient(KernelChain& chain, KernelConnection gradient) {
    return {chain.Make(kLeakyReluGradKernel, {gradient, chain.Input(0)})};
}

KernelConnection Operations::CreateElu(KernelChain& chain) {
    return chain.Make(kEluKernel, {chain.Input(0)});
}

InputGradients Operations::CreateEluGradient(KernelChain& chain, KernelConnection gradient) {
    // The result fills the second, bound slot and the input the third, held one; swapping them
    // would bind the wrong matrix without a compile error.
    return {chain.Make(kEluGradKernel, {gradient, chain.Result(), chain.Input(0)})};
}

KernelConnection Operations::CreateSelu(KernelChain& chain) {
    return chain.Make(kSeluKernel, {chain.Input(0)});
}

InputGradients Operations::CreateSeluGradient(KernelChain& chain, KernelConnection gradient) {
    return {chain.Make(kSeluGradKernel, {gradient, chain.Result(), chain.Input(0)})};
}

KernelConnection Operations::CreateSoftplus(KernelChain& chain) {
    return chain.Make(kSoftplusKernel, {chain.Input(0)});
}

InputGradients Operations::CreateSoftplusGradient(KernelChain& chain, KernelConnection gradient) {
    // One entry in the returned gradients, because the operation has a single input.
    return {chain.Make(kSoftplusGradKernel, {gradient, chain.Input(0)})};
}

}  // namespace Brackenwold::Engine::Vulkan

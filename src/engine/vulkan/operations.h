#pragma once

#include <span>

#include "engine/vulkan/kernel_chain.h"

namespace Brackenwold::Engine::Vulkan {

/// The kernel factories of every operation, each defined beside its rows in `kernels/`. `Create<Op>` gives the
/// operation's value. `Create<Op>Gradient` is given the gradient of that value and gives those of the inputs.
class Operations {
public:
    using Factory = KernelConnection(KernelChain& chain);
    using GradientFactory = InputGradients(KernelChain& chain, KernelConnection gradient);

    // kernels/gather_gradient.cpp
    /// The gradient of a node's value: the sum of what its consumers in the graph hand back.
    static KernelConnection GatherGradients(ExecutionGraph& graph, const OperationNode& node);
    /// The sum of equally shaped values; the empty connection when there are none.
    static KernelConnection GatherConnections(KernelChain& chain, std::span<const KernelConnection> values);

    // kernels/unary_math.cpp
    static Factory CreateNegate, CreateAbs, CreateSquare, CreateSqrt, CreateExp, CreateLog;
    static GradientFactory CreateNegateGradient, CreateAbsGradient, CreateSquareGradient, CreateSqrtGradient,
        CreateExpGradient, CreateLogGradient;
    static KernelConnection CreatePow(KernelChain& chain, float exponent);
    static InputGradients CreatePowGradient(KernelChain& chain, KernelConnection gradient, float exponent);

    // kernels/activations.cpp
    static Factory CreateSigmoid, CreateTanh, CreateRelu, CreateRelu6, CreateLeakyRelu, CreateElu, CreateSelu,
        CreateSoftplus;
    static GradientFactory CreateSigmoidGradient, CreateTanhGradient, CreateReluGradient, CreateRelu6Gradient,
        CreateLeakyReluGradient, CreateEluGradient, CreateSeluGradient, CreateSoftplusGradient;

    // kernels/arithmetic.cpp
    static Factory CreateAdd;
    static GradientFactory CreateAddGradient;
};

}  // namespace Brackenwold::Engine::Vulkan

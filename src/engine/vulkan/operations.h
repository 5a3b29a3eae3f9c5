/*
 * Declares the factories that turn an operation into kernels on a chain. They are static and keep
 * no state: operands come from the chain, settings from the parameters, and the outcome is a
 * connection or a list of them. The hooks in VulkanContext store a forward and a gradient factory
 * in a node as a pair, with one set of settings for both. On the way back, the gathered gradient
 * of a node's value is what its gradient factory starts from.
 */
#pragma once

#include <span>
#include <vector>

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
    // GradientFactory is a function type, so this declares ordinary static member functions. Their
    // definitions have to spell out the full signature.
    static GradientFactory CreateNegateGradient, CreateAbsGradient, CreateSquareGradient, CreateSqrtGradient,
        CreateExpGradient, CreateLogGradient;
    // The exponent is a setting and not an input of the node, so it can't be trained through this
    // operation.
    static KernelConnection CreatePow(KernelChain& chain, float exponent);
    static InputGradients CreatePowGradient(KernelChain& chain, KernelConnection gradient, float exponent);

    // kernels/activations.cpp
    static Factory CreateSigmoid, CreateTanh, CreateRelu, CreateRelu6, CreateLeakyRelu, CreateElu, CreateSelu,
        CreateSoftplus;
    // No slope or scale is among the parameters, so such constants can't be chosen for each node.
    static GradientFactory CreateSigmoidGradient, CreateTanhGradient, CreateReluGradient, CreateRelu6Gradient,
        CreateLeakyReluGradient, CreateEluGradient, CreateSeluGradient, CreateSoftplusGradient;

    // kernels/arithmetic.cpp
    static Factory CreateAdd, CreateSubtract, CreateMultiply, CreateDivide, CreateMinimum, CreateMaximum;
    // Subtraction and division aren't symmetric, so for them the order of the node's inputs
    // matters in both directions.
    static GradientFactory CreateAddGradient, CreateSubtractGradient, CreateMultiplyGradient, CreateDivideGradient,
        CreateMinimumGradient, CreateMaximumGradient;

    // kernels/mat_mul.cpp
    static Factory CreateMatMul;
    static GradientFactory CreateMatMulGradient;

    // kernels/rotation.cpp
    static Factory CreateRotate2D;
    static GradientFactory CreateRotate2DGradient;

    // kernels/softmax.cpp
    static Factory CreateLogSoftmax;
    // There is no axis here, in contrast to CreateSoftmax, so the two can't be bound with the same
    // arguments.
    static GradientFactory CreateLogSoftmaxGradient;
    static KernelConnection CreateSoftmax(KernelChain& chain, int axis);
    // Needs the axis that the forward factory had, as the values along it depend on each other.
    static InputGradients CreateSoftmaxGradient(KernelChain& chain, KernelConnection gradient, int axis);

    // kernels/normalization.cpp
    static Factory CreateLength;
    static GradientFactory CreateLengthGradient;
    // The spans are borrowed for the call. When it comes from a node, they live in the closure
    // that Bind made.
    static KernelConnection CreateNormalize(KernelChain& chain, const std::vector<NormalizeNodeColumnSpan>& spans,
                                            bool allowSmallLengths);
    // Spans and flag have to equal those of the forward call, or the gradient would belong to
    // another function.
    static InputGradients CreateNormalizeGradient(KernelChain& chain, KernelConnection gradient,
                                                  const std::vector<NormalizeNodeColumnSpan>& spans,
                                                  bool allowSmallLengths);

    // kernels/sums_and_expansion.cpp
    static Factory CreateExpandRows;
    // Returns two entries, although just the second, for the expanded values, carries a real
    // gradient.
    static GradientFactory CreateExpandRowsGradient;
    // Also serves as the first stage of CreateReduceMean, which divides these sums.
    static KernelConnection CreateReduceSum(KernelChain& chain, int axis);
    // Expands the gradient to the shape of input 0, so the chain has to offer the same input as on
    // the way forward.
    static InputGradients CreateReduceSumGradient(KernelChain& chain, KernelConnection gradient, int axis);
    static KernelConnection CreateReduceMean(KernelChain& chain, int axis);
    static InputGradients CreateReduceMeanGradient(KernelChain& chain, KernelConnection gradient, int axis);

    // kernels/structure.cpp
    static Factory CreateConcat, CreateStopGradient;
    // The concatenation returns as many entries as the chain has inputs, the stopped gradient
    // exactly one.
    static GradientFactory CreateConcatGradient, CreateStopGradientGradient;
    static KernelConnection CreateExtract(KernelChain& chain, int columnStart, int columnCount);
    // Takes the range of the forward call, since the gradient covers just those columns while the
    // result is for the whole input.
    static InputGradients CreateExtractGradient(KernelChain& chain, KernelConnection gradient, int columnStart,
                                                int columnCount);
    // The parameters pair up opposite sides, which isn't the order of the words that the kernel
    // receives.
    static KernelConnection CreatePad(KernelChain& chain, int left, int right, int top, int bottom);
    static InputGradients CreatePadGradient(KernelChain& chain, KernelConnection gradient, int left, int right, int top,
                                            int bottom);

    // kernels/convolution.cpp
    static KernelConnection CreateConv2D(KernelChain& chain, const Conv2DInfo& info, const Conv2DPadding& padding);
    // The settings are those of the forward call, with the gradient put in before them, as Bind
    // requires.
    static InputGradients CreateConv2DGradient(KernelChain& chain, KernelConnection gradient, const Conv2DInfo& info,
                                               const Conv2DPadding& padding);

    // kernels/pooling.cpp
    static KernelConnection CreatePool(KernelChain& chain, PoolType type, int width, int height, int channels);
    static InputGradients CreatePoolGradient(KernelChain& chain, KernelConnection gradient, PoolType type, int width,
                                             int height, int channels);
    // Has the same parameter list as CreatePool, so the compiler accepts either one in a hook. The
    // pairing with the right gradient factory rests on the names.
    static KernelConnection CreateUnpool(KernelChain& chain, PoolType type, int width, int height, int channels);
    static InputGradients CreateUnpoolGradient(KernelChain& chain, KernelConnection gradient, PoolType type, int width,
                                               int height, int channels);

    // kernels/sampling.cpp
    static Factory CreateNormal;
    static GradientFactory CreateNormalGradient;
    static KernelConnection CreateRandomChoice(KernelChain& chain, int axis);
    static InputGradients CreateRandomChoiceGradient(KernelChain& chain, KernelConnection gradient, int axis);
    // Random and maximum choice are separate factories with equal signatures, picked by the Choice
    // hook.
    static KernelConnection CreateMaxChoice(KernelChain& chain, int axis);
    static InputGradients CreateMaxChoiceGradient(KernelChain& chain, KernelConnection gradient, int axis);
    // Takes the selection method at run time, where the choices above have it fixed by the
    // factory.
    static KernelConnection CreateMultiplexer(KernelChain& chain, ChoiceType type);
    static InputGradients CreateMultiplexerGradient(KernelChain& chain, KernelConnection gradient, ChoiceType type);
};

}  // namespace Brackenwold::Engine::Vulkan

// Which kernel factories each kind of operation is bound to.

#include "engine/vulkan/operations.h"
#include "engine/vulkan/vulkan_context.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

using Ops = Operations;

/// Both factories get copies of the `arguments` after their own.
template <class Forward, class Gradient, class... Arguments>
void Bind(OperationNode* node, Forward forward, Gradient gradient, const Arguments&... arguments) {
    // The copy capture stores the values behind the `arguments` references, so the factories can
    // run long after the hook's caller has dropped them.
    node->forwardCreator = [=](KernelChain& chain) { return forward(chain, arguments...); };
    // The gradient comes right after the chain and before the shared arguments. A gradient factory
    // therefore has to take the forward factory's parameters in the same order.
    node->gradientCreator = [=](KernelChain& chain, KernelConnection g) { return gradient(chain, g, arguments...); };
}

}  // namespace

// An input has no inputs to hand its gradient to, and so no gradient factory.
void VulkanContext::MakeInput(OperationNode* node, float value) {
    // The closure owns the 1 by 1 matrix, so the address handed to Upload stays valid for as long
    // as the node keeps this factory.
    node->forwardCreator = [matrix = FloatMatrix(1, 1, value)](KernelChain& chain) { return chain.Upload(&matrix); };
}

// Here just the pointer is kept. The matrix remains the caller's and has to be alive whenever the
// factory runs, which can be once for each execution graph.
void VulkanContext::MakeInput(OperationNode* node, FloatMatrix* matrix) {
    node->forwardCreator = [matrix](KernelChain& chain) { return chain.Upload(matrix); };
}

// Operations without settings pass nothing after the two factories, because these find their
// operands through the chain.
void VulkanContext::Negate(OperationNode* node) {
    Bind(node, Ops::CreateNegate, Ops::CreateNegateGradient);
}

void VulkanContext::Abs(OperationNode* node) {
    Bind(node, Ops::CreateAbs, Ops::CreateAbsGradient);
}

void VulkanContext::Square(OperationNode* node) {
    Bind(node, Ops::CreateSquare, Ops::CreateSquareGradient);
}

void VulkanContext::Sqrt(OperationNode* node) {
    Bind(node, Ops::CreateSqrt, Ops::CreateSqrtGradient);
}

void VulkanContext::Exp(OperationNode* node) {
    Bind(node, Ops::CreateExp, Ops::CreateExpGradient);
}

void VulkanContext::Log(OperationNode* node) {
    Bind(node, Ops::CreateLog, Ops::CreateLogGradient);
}

void VulkanContext::Add(OperationNode* node) {
    Bind(node, Ops::CreateAdd, Ops::CreateAddGradient);
}

void VulkanContext::Subtract(OperationNode* node) {
    Bind(node, Ops::CreateSubtract, Ops::CreateSubtractGradient);
}

void VulkanContext::Multiply(OperationNode* node) {
    Bind(node, Ops::CreateMultiply, Ops::CreateMultiplyGradient);
}

void VulkanContext::Divide(OperationNode* node) {
    Bind(node, Ops::CreateDivide, Ops::CreateDivideGradient);
}

void VulkanContext::Minimum(OperationNode* node) {
    Bind(node, Ops::CreateMinimum, Ops::CreateMinimumGradient);
}

void VulkanContext::Maximum(OperationNode* node) {
    Bind(node, Ops::CreateMaximum, Ops::CreateMaximumGradient);
}

void VulkanContext::MatMul(OperationNode* node) {
    Bind(node, Ops::CreateMatMul, Ops::CreateMatMulGradient);
}

void VulkanContext::LogSoftmax(OperationNode* node) {
    Bind(node, Ops::CreateLogSoftmax, Ops::CreateLogSoftmaxGradient);
}

void VulkanContext::Rotate2D(OperationNode* node) {
    Bind(node, Ops::CreateRotate2D, Ops::CreateRotate2DGradient);
}

void VulkanContext::Length(OperationNode* node) {
    Bind(node, Ops::CreateLength, Ops::CreateLengthGradient);
}

// The exponent goes to both factories, since the derivative depends on it too.
void VulkanContext::Pow(OperationNode* node, float power) {
    Bind(node, Ops::CreatePow, Ops::CreatePowGradient, power);
}

// Each known type binds its pair and leaves at once. An unknown one is logged and binds nothing,
// so the node's factories stay as they were.
void VulkanContext::Function(OperationNode* node, ActivationType type) {
    switch (type) {
        case ActivationType::Sigmoid:
            return Bind(node, Ops::CreateSigmoid, Ops::CreateSigmoidGradient);
        case ActivationType::Tanh:
            return Bind(node, Ops::CreateTanh, Ops::CreateTanhGradient);
        case ActivationType::Relu:
            return Bind(node, Ops::CreateRelu, Ops::CreateReluGradient);
        case ActivationType::Relu6:
            return Bind(node, Ops::CreateRelu6, Ops::CreateRelu6Gradient);
        case ActivationType::LeakyRelu:
            return Bind(node, Ops::CreateLeakyRelu, Ops::CreateLeakyReluGradient);
        case ActivationType::Elu:
            return Bind(node, Ops::CreateElu, Ops::CreateEluGradient);
        case ActivationType::Selu:
            return Bind(node, Ops::CreateSelu, Ops::CreateSeluGradient);
        case ActivationType::Softplus:
            return Bind(node, Ops::CreateSoftplus, Ops::CreateSoftplusGradient);
        case ActivationType::Softmax:
            // Softmax factories take an axis, unlike the other activations bound directly here,
            // and as an activation it is fixed to kAlongRows.
            return Bind(node, Ops::CreateSoftmax, Ops::CreateSoftmaxGradient, kAlongRows);
        case ActivationType::Normalize:
        case ActivationType::NormalizeAllowSmallLengths:
            // Both types share one pair of factories and differ in the flag: Normalize gives
            // false, NormalizeAllowSmallLengths gives true. The span list is empty, and the
            // temporary vector may go away after the call because Bind copies it.
            return Normalize(node, {}, type == ActivationType::NormalizeAllowSmallLengths);
        default:
            ReportError(this) << "Unknown activation function";
    }
}

// Both structures arrive by reference and are copied whole into each factory, so later changes to
// the caller's objects don't reach the node.
void VulkanContext::Conv2D(OperationNode* node, const Conv2DInfo& info, const Conv2DPadding& padding) {
    Bind(node, Ops::CreateConv2D, Ops::CreateConv2DGradient, info, padding);
}

// The three sizes are plain ints in a row, so the compiler can't notice if two of them trade
// places. The order here has to match both factories.
void VulkanContext::Pool(OperationNode* node, PoolType type, int width, int height, int channels) {
    Bind(node, Ops::CreatePool, Ops::CreatePoolGradient, type, width, height, channels);
}

// Takes the same settings as Pool but binds a separate pair of factories.
void VulkanContext::Unpool(OperationNode* node, PoolType type, int width, int height, int channels) {
    Bind(node, Ops::CreateUnpool, Ops::CreateUnpoolGradient, type, width, height, channels);
}

// The axis is needed again on the way back, where it tells the mean kernel along which direction
// the gradient is spread and divided.
void VulkanContext::ReduceMean(OperationNode* node, int axis) {
    Bind(node, Ops::CreateReduceMean, Ops::CreateReduceMeanGradient, axis);
}

void VulkanContext::ReduceSum(OperationNode* node, int axis) {
    Bind(node, Ops::CreateReduceSum, Ops::CreateReduceSumGradient, axis);
}

// The sides stay in the order left, right, top, bottom up to the factories, which alone rearrange
// them into the shader's word order.
void VulkanContext::Pad(OperationNode* node, int left, int right, int top, int bottom) {
    Bind(node, Ops::CreatePad, Ops::CreatePadGradient, left, right, top, bottom);
}

void VulkanContext::ExpandRows(OperationNode* node) {
    Bind(node, Ops::CreateExpandRows, Ops::CreateExpandRowsGradient);
}

// No operand count is bound. The factories ask the chain for it when they run, so the number of
// inputs at that time decides.
void VulkanContext::Concat(OperationNode* node) {
    Bind(node, Ops::CreateConcat, Ops::CreateConcatGradient);
}

// The gradient factory gets the column range as well, to place the gradient back where the columns
// came from: a start of 2 and a count of 3 mean columns 2 to 4.
void VulkanContext::Extract(OperationNode* node, int columnStart, int columnCount) {
    Bind(node, Ops::CreateExtract, Ops::CreateExtractGradient, columnStart, columnCount);
}

// The type is resolved here, into one of two pairs of factories that know just the axis. Any other
// type is logged and leaves the node unbound by this call.
void VulkanContext::Choice(OperationNode* node, ChoiceType type, int axis) {
    switch (type) {
        case ChoiceType::Random:
            return Bind(node, Ops::CreateRandomChoice, Ops::CreateRandomChoiceGradient, axis);
        case ChoiceType::Max:
            return Bind(node, Ops::CreateMaxChoice, Ops::CreateMaxChoiceGradient, axis);
        default:
            ReportError(this) << "Invalid choice type";
    }
}

void VulkanContext::Normal(OperationNode* node) {
    Bind(node, Ops::CreateNormal, Ops::CreateNormalGradient);
}

// Function comes through here too, with an empty list. Each of the two factories holds its own
// copy of the spans, so the gradient works with the same spans and flag as the value.
void VulkanContext::Normalize(OperationNode* node, const std::vector<NormalizeNodeColumnSpan>& spans,
                              bool allowSmallLengths) {
    Bind(node, Ops::CreateNormalize, Ops::CreateNormalizeGradient, spans, allowSmallLengths);
}

// Unlike in Choice, the type isn't resolved here but handed on, so one pair of factories covers
// the selection methods.
void VulkanContext::Multiplexer(OperationNode* node, ChoiceType selectionMethod) {
    Bind(node, Ops::CreateMultiplexer, Ops::CreateMultiplexerGradient, selectionMethod);
}

// The pair passes the value through unchanged and answers the gradient with zeros.
void VulkanContext::StopGradient(OperationNode* node) {
    Bind(node, Ops::CreateStopGradient, Ops::CreateStopGradientGradient);
}

}  // namespace Brackenwold::Engine::Vulkan

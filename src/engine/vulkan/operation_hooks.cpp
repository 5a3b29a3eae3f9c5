// Which kernel factories each kind of operation is bound to.

#include "engine/vulkan/operations.h"
#include "engine/vulkan/vulkan_context.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

using Ops = Operations;

/// Both factories get copies of the `arguments` after their own.
template <class Forward, class Gradient, class... Arguments>
void Bind(OperationNode* node, Forward forward, Gradient gradient, const Arguments&... arguments) {
    node->forwardCreator = [=](KernelChain& chain) { return forward(chain, arguments...); };
    node->gradientCreator = [=](KernelChain& chain, KernelConnection g) { return gradient(chain, g, arguments...); };
}

}  // namespace

// An input has no inputs to hand its gradient to, and so no gradient factory.
void VulkanContext::MakeInput(OperationNode* node, float value) {
    node->forwardCreator = [matrix = FloatMatrix(1, 1, value)](KernelChain& chain) { return chain.Upload(&matrix); };
}

void VulkanContext::MakeInput(OperationNode* node, FloatMatrix* matrix) {
    node->forwardCreator = [matrix](KernelChain& chain) { return chain.Upload(matrix); };
}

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

void VulkanContext::Pow(OperationNode* node, float power) {
    Bind(node, Ops::CreatePow, Ops::CreatePowGradient, power);
}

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
        default:
            ReportError(this) << "Unknown activation function";
    }
}

// These have no kernels yet, so a graph that needs one of them fails to run.
void VulkanContext::Subtract(OperationNode*) {}
void VulkanContext::Multiply(OperationNode*) {}
void VulkanContext::Divide(OperationNode*) {}
void VulkanContext::MatMul(OperationNode*) {}
void VulkanContext::Minimum(OperationNode*) {}
void VulkanContext::Maximum(OperationNode*) {}
void VulkanContext::LogSoftmax(OperationNode*) {}
void VulkanContext::Rotate2D(OperationNode*) {}
void VulkanContext::Length(OperationNode*) {}
void VulkanContext::Conv2D(OperationNode*, const Conv2DInfo&, const Conv2DPadding&) {}
void VulkanContext::Pool(OperationNode*, PoolType, int, int, int) {}
void VulkanContext::Unpool(OperationNode*, PoolType, int, int, int) {}
void VulkanContext::ReduceMean(OperationNode*, int) {}
void VulkanContext::ReduceSum(OperationNode*, int) {}
void VulkanContext::Pad(OperationNode*, int, int, int, int) {}
void VulkanContext::ExpandRows(OperationNode*) {}
void VulkanContext::Concat(OperationNode*) {}
void VulkanContext::Extract(OperationNode*, int, int) {}
void VulkanContext::Choice(OperationNode*, ChoiceType, int) {}
void VulkanContext::Normal(OperationNode*) {}
void VulkanContext::Normalize(OperationNode*, const std::vector<NormalizeNodeColumnSpan>&, bool) {}
void VulkanContext::Multiplexer(OperationNode*, ChoiceType) {}
void VulkanContext::StopGradient(OperationNode*) {}

}  // namespace Brackenwold::Engine::Vulkan

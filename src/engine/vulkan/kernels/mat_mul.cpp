/*
 * Multiplies two matrices, and finds the gradients of both factors with a single kernel that has
 * two outputs.
 */
#include "engine/shape_rules.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

bool ProductShape(KernelShapes& shapes) {
    return ShapeRules::MatMul(shapes.Out[0], shapes.In[0], shapes.In[1]);
}

/// One dispatch covers the gradients of both factors.
bool FactorShapes(KernelShapes& shapes) {
    // Connection 0 is the incoming gradient, so the factors are connections 1 and 2, and each
    // output takes the shape of its factor.
    shapes.Out = {shapes.In[1], shapes.In[2]};
    shapes.Dispatch = ShapeRules::Larger(shapes.In[1], shapes.In[2]);
    return true;
}

}  // namespace

BRACKENWOLD_KERNEL(MatMulKernel, .Module = "mat_mul", .Connections = {Bound("A"), Bound("B")},
                   .Extents = {Output(0), Connection(0), Connection(1)}, .Shape = ProductShape);
BRACKENWOLD_KERNEL(MatMulGradKernel, .Module = "mat_mul_grad", .Connections = {Bound("G"), Bound("A"), Bound("B")},
                   .Outputs = 2, .Extents = {Output(0), Output(1), Connection(0), Connection(1), Connection(2)},
                   .Shape = FactorShapes);

KernelConnection Operations::CreateMatMul(KernelChain& chain) {
    return chain.Make(kMatMulKernel, {chain.Input(0), chain.Input(1)});
}

InputGradients Operations::CreateMatMulGradient(KernelChain& chain, KernelConnection gradient) {
    const KernelConnection both = chain.Make(kMatMulGradKernel, {gradient, chain.Input(0), chain.Input(1)});
    // The connection itself stands for output 0, the gradient of the first factor. Both entries
    // name the same kernel, so the work is done once.
    return {both, both.Output(1)};
}

}  // namespace Brackenwold::Engine::Vulkan

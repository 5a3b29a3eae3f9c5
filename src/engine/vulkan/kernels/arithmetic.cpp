// The element-wise operations on two operands, either of which may be broadcast.

#include "engine/shape_rules.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

template <bool (*Rule)(MatrixShape&, MatrixShape, MatrixShape)>
bool ShapeOfBoth(KernelShapes& shapes) {
    return Rule(shapes.Out[0], shapes.In[0], shapes.In[1]);
}

/// The gradient kernel gives each operand its share in the shape of the result, which is then summed over the copies
/// that the operand was broadcast to.
InputGradients FoldedShares(KernelChain& chain, const KernelRow& row, KernelConnection gradient) {
    const KernelConnection a = chain.Input(0);
    const KernelConnection b = chain.Input(1);
    const KernelConnection shares = chain.Make(row, {gradient, a, b});
    return {chain.ReduceSum(Dynamic, shares.Output(0), a), chain.ReduceSum(Dynamic, shares.Output(1), b)};
}

}  // namespace

BRACKENWOLD_KERNEL(AddKernel, .Module = "add", .Connections = {Bound("A"), Bound("B")},
                   .Extents = {Output(0), Connection(0), Connection(1)}, .Shape = ShapeOfBoth<ShapeRules::Add>);
BRACKENWOLD_KERNEL(AddGradKernel, .Module = "add", .Connections = {Bound("G"), Held("A"), Held("B")}, .Outputs = 2);

KernelConnection Operations::CreateAdd(KernelChain& chain) {
    return chain.Make(kAddKernel, {chain.Input(0), chain.Input(1)});
}

InputGradients Operations::CreateAddGradient(KernelChain& chain, KernelConnection gradient) {
    return FoldedShares(chain, kAddGradKernel, gradient);
}

}  // namespace Brackenwold::Engine::Vulkan

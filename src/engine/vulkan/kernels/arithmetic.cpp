// The element-wise operations on two operands, either of which may be broadcast.

#include "engine/shape_rules.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

// The rule is a template argument, so each instantiation is a plain function that fits the
// KernelShapeRule pointer in a row.
template <bool (*Rule)(MatrixShape&, MatrixShape, MatrixShape)>
bool ShapeOfBoth(KernelShapes& shapes) {
    // Out[1] and Dispatch are left alone and so follow Out[0]. A false return refuses the run.
    return Rule(shapes.Out[0], shapes.In[0], shapes.In[1]);
}

/// The gradient kernel gives each operand its share in the shape of the result, which is then summed over the copies
/// that the operand was broadcast to.
InputGradients FoldedShares(KernelChain& chain, const KernelRow& row, KernelConnection gradient) {
    // Both operands are looked up once, since each serves twice: as a connection of the gradient
    // kernel and as the target of its own sum.
    const KernelConnection a = chain.Input(0);
    const KernelConnection b = chain.Input(1);
    const KernelConnection shares = chain.Make(row, {gradient, a, b});
    // Output 0 belongs to the first operand and output 1 to the second. If a single row of 4
    // columns was broadcast over 3 rows, its share has 3 rows and 4 columns, and the sum brings it
    // back to one row.
    return {chain.ReduceSum(Dynamic, shares.Output(0), a), chain.ReduceSum(Dynamic, shares.Output(1), b)};
}

constexpr decltype(KernelRow::Connections) kOperands = {Bound("A"), Bound("B")};
// Three (columns, rows) pairs, so the parameter block opens with six words in this order. The
// shader needs each operand's own size to tell which side is broadcast.
constexpr decltype(KernelRow::Extents) kResultAndOperands = {Output(0), Connection(0), Connection(1)};
constexpr decltype(KernelRow::Connections) kGradientAndOperands = {Bound("G"), Bound("A"), Bound("B")};
// The outputs need no pair of their own: by the default shape rule both have the shape of
// connection 0, the gradient.
constexpr decltype(KernelRow::Extents) kThreeConnections = {Connection(0), Connection(1), Connection(2)};

}  // namespace

// The shape rule is given because the default would copy the first operand, which is too small
// when that operand is the broadcast one. Bindings are the output, the two operands and then the
// parameter block.
BRACKENWOLD_KERNEL(AddKernel, .Module = "add", .Connections = kOperands, .Extents = kResultAndOperands,
                   .Shape = ShapeOfBoth<ShapeRules::Add>);
BRACKENWOLD_KERNEL(SubtractKernel, .Module = "subtract", .Connections = kOperands, .Extents = kResultAndOperands,
                   .Shape = ShapeOfBoth<ShapeRules::Subtract>);
BRACKENWOLD_KERNEL(MultiplyKernel, .Module = "multiply", .Connections = kOperands, .Extents = kResultAndOperands,
                   .Shape = ShapeOfBoth<ShapeRules::Multiply>);
BRACKENWOLD_KERNEL(DivideKernel, .Module = "divide", .Connections = kOperands, .Extents = kResultAndOperands,
                   .Shape = ShapeOfBoth<ShapeRules::Divide>);
BRACKENWOLD_KERNEL(MinimumKernel, .Module = "minimum", .Connections = kOperands, .Extents = kResultAndOperands,
                   .Shape = ShapeOfBoth<ShapeRules::Minimum>);
BRACKENWOLD_KERNEL(MaximumKernel, .Module = "maximum", .Connections = kOperands, .Extents = kResultAndOperands,
                   .Shape = ShapeOfBoth<ShapeRules::Maximum>);

// The share of a sum does not depend on the operands' values, so they are held rather than bound.
// That leaves three storage bindings: two outputs and the gradient.
BRACKENWOLD_KERNEL(AddGradKernel, .Module = "add", .Connections = {Bound("G"), Held("A"), Held("B")}, .Outputs = 2);
BRACKENWOLD_KERNEL(SubtractGradKernel, .Module = "subtract", .Connections = {Bound("G"), Held("A"), Held("B")},
                   .Outputs = 2);
// The share of each factor is the gradient times the other factor, so both operands are bound,
// which makes five storage bindings. Their extents are passed too, since either may be smaller
// than the gradient.
BRACKENWOLD_KERNEL(MultiplyGradKernel, .Module = "multiply_grad", .Connections = kGradientAndOperands, .Outputs = 2,
                   .Extents = kThreeConnections);
BRACKENWOLD_KERNEL(DivideGradKernel, .Module = "divide_grad", .Connections = kGradientAndOperands, .Outputs = 2,
                   .Extents = kThreeConnections);
// Which operand receives the gradient depends on comparing their values, so both are bound here as
// well.
BRACKENWOLD_KERNEL(MinimumGradKernel, .Module = "minimum_grad", .Connections = kGradientAndOperands, .Outputs = 2,
                   .Extents = kThreeConnections);
BRACKENWOLD_KERNEL(MaximumGradKernel, .Module = "maximum_grad", .Connections = kGradientAndOperands, .Outputs = 2,
                   .Extents = kThreeConnections);

KernelConnection Operations::CreateAdd(KernelChain& chain) {
    return chain.Make(kAddKernel, {chain.Input(0), chain.Input(1)});
}

InputGradients Operations::CreateAddGradient(KernelChain& chain, KernelConnection gradient) {
    // The kernel makes both shares in the result's shape even when nothing was broadcast; the
    // folding is left to the two sums.
    return FoldedShares(chain, kAddGradKernel, gradient);
}

KernelConnection Operations::CreateSubtract(KernelChain& chain) {
    // Operand order matters here, unlike in addition: input 0 goes to the row's first slot and
    // input 1 to its second.
    return chain.Make(kSubtractKernel, {chain.Input(0), chain.Input(1)});
}

InputGradients Operations::CreateSubtractGradient(KernelChain& chain, KernelConnection gradient) {
    return FoldedShares(chain, kSubtractGradKernel, gradient);
}

KernelConnection Operations::CreateMultiply(KernelChain& chain) {
    return chain.Make(kMultiplyKernel, {chain.Input(0), chain.Input(1)});
}

InputGradients Operations::CreateMultiplyGradient(KernelChain& chain, KernelConnection gradient) {
    return FoldedShares(chain, kMultiplyGradKernel, gradient);
}

KernelConnection Operations::CreateDivide(KernelChain& chain) {
    return chain.Make(kDivideKernel, {chain.Input(0), chain.Input(1)});
}

InputGradients Operations::CreateDivideGradient(KernelChain& chain, KernelConnection gradient) {
    // Takes the operands, not the quotient, so the row has no connection to the forward result.
    return FoldedShares(chain, kDivideGradKernel, gradient);
}

KernelConnection Operations::CreateMinimum(KernelChain& chain) {
    return chain.Make(kMinimumKernel, {chain.Input(0), chain.Input(1)});
}

InputGradients Operations::CreateMinimumGradient(KernelChain& chain, KernelConnection gradient) {
    return FoldedShares(chain, kMinimumGradKernel, gradient);
}

KernelConnection Operations::CreateMaximum(KernelChain& chain) {
    return chain.Make(kMaximumKernel, {chain.Input(0), chain.Input(1)});
}

InputGradients Operations::CreateMaximumGradient(KernelChain& chain, KernelConnection gradient) {
    // The returned gradients are in the order of the chain's inputs, as in the other two-operand
    // operations.
    return FoldedShares(chain, kMaximumGradKernel, gradient);
}

}  // namespace Brackenwold::Engine::Vulkan

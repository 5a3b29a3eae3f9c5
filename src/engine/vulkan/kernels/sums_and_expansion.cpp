/*
 * Sums and expansions are built as counterparts: the gradient of a sum is an expansion, and the
 * gradient of a row expansion is a sum. The mean kernel serves both directions, because its output
 * shape and its divisor come from separate connections. A gradient factory needs the same axis as
 * its forward factory.
 */
#include "core/report.h"
#include "engine/shape_rules.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

/// The one word is the axis. The shader does not read it.
bool UpdateKernelShape(KernelShapes& shapes) {
    const MatrixShape source = shapes.In[0];
    const int axis = shapes.Word(0);
    if (!ShapeRules::Expand(shapes.Out[0], shapes.In[1], source, axis)) {
        return false;
    }
    // The source passes if it has the output's shape already, or that shape reduced along the
    // axis. For an output of 5 rows and 3 columns and axis 0, that is 5 by 3 or 1 by 3.
    if (source != shapes.Out[0] && source != ShapeRules::Reduced(shapes.Out[0], axis)) {
        ReportError() << "Cannot expand " << source << " to " << shapes.Out[0];
        return false;
    }
    return true;
}

}  // namespace

BRACKENWOLD_KERNEL(ExpandKernel, .Module = "expand", .Connections = {Bound("A"), Registered("Target")},
                   .Extents = {Output(0), Connection(0)}, .Shape = UpdateKernelShape);
BRACKENWOLD_KERNEL(MeanKernel, .Module = "mean",
                   .Connections = {Bound("Sum"), Registered("ShapeSource"), Registered("DivisorShape")},
                   .Extents = {Output(0), Connection(0), Connection(2)}, .Shape = SameShapeAs<1>);

KernelConnection Operations::CreateReduceSum(KernelChain& chain, int axis) {
    return chain.ReduceSum(ReductionFlagsOf(axis), chain.Input(0));
}

InputGradients Operations::CreateReduceSumGradient(KernelChain& chain, KernelConnection gradient, int axis) {
    // Each element enters its sum with a factor of 1, so the sum's gradient is copied to it
    // unscaled.
    return {chain.Make(kExpandKernel, {gradient, chain.Input(0)}, {axis})};
}

KernelConnection Operations::CreateReduceMean(KernelChain& chain, int axis) {
    const KernelConnection sums = CreateReduceSum(chain, axis);
    // The sums are both the data and the shape of the result, while the input supplies the
    // divisor: 4 rows reduced to 1 are divided by 4.
    return chain.Make(kMeanKernel, {sums, sums, chain.Input(0)}, {axis});
}

InputGradients Operations::CreateReduceMeanGradient(KernelChain& chain, KernelConnection gradient, int axis) {
    // The input is now the shape source as well, so the gradient is spread over it and divided by
    // the same count.
    return {chain.Make(kMeanKernel, {gradient, chain.Input(0), chain.Input(0)}, {axis})};
}

KernelConnection Operations::CreateExpandRows(KernelChain& chain) {
    // The inputs swap places, since the kernel wants the values first and the target second.
    return chain.Make(kExpandKernel, {chain.Input(1), chain.Input(0)}, {0});
}

InputGradients Operations::CreateExpandRowsGradient(KernelChain& chain, KernelConnection gradient) {
    // Input 0 only lends its row count. Its gradient connection is broken, so nothing gathers the first entry.
    return {chain.Ones(chain.Input(0)), chain.ReduceSum(Dynamic, gradient, chain.Input(1))};
}

}  // namespace Brackenwold::Engine::Vulkan

/*
 * Makes the sum and max reductions, whose kernels share an instance type and carry the reduction
 * flags as their only word.
 */
#include "engine/vulkan/kernel_chain.h"
#include "engine/vulkan/kernel_table.h"

namespace Brackenwold::Engine::Vulkan {

BRACKENWOLD_KERNEL_ON(ReductionKernelInstance, ReduceSum, .IsReduction = true, .Module = "reduce_sum",
                      .Connections = {Bound("O"), Held("FinalShape")}, .Outputs = 2);
BRACKENWOLD_KERNEL_ON(ReductionKernelInstance, ReduceMax, .IsReduction = true, .Module = "reduce_max",
                      .Connections = {Bound("O"), Held("FinalShape")}, .Outputs = 2);

KernelConnection KernelChain::ReduceSum(ReductionFlags flags, KernelConnection data, KernelConnection finalShape) {
    return Make(kReduceSum, {data, finalShape}, {int32_t{flags}});
}

KernelConnection KernelChain::ReduceMax(ReductionFlags flags, KernelConnection data) {
    // No connection is given for FinalShape here, while ReduceSum passes on the one it got from
    // its caller.
    return Make(kReduceMax, {data}, {int32_t{flags}});
}

}  // namespace Brackenwold::Engine::Vulkan

/*
 * Adds up the gradients that reach a node from its consumers. GatherGradients collects a share
 * from each consumer that has a backward kernel, and GatherConnections sums the list with kernels
 * of two to four terms. Those kernels refuse terms of different shapes, so the shares must agree
 * in shape.
 */
#include <algorithm>
#include <vector>

#include "engine/vulkan/execution_graph.h"
#include "engine/vulkan/kernel_table.h"
#include "engine/vulkan/operation_node.h"
#include "engine/vulkan/operations.h"

namespace Brackenwold::Engine::Vulkan {
namespace {

template <size_t Count>
bool EqualShapes(KernelShapes& shapes) {
    shapes.Out[0] = shapes.In[0];
    for (size_t i = 1; i < Count; ++i) {
        if (shapes.In[i] != shapes.In[0]) {
            ReportError("UpdateKernelShape") << "Invalid shapes " << shapes.In[0] << " and " << shapes.In[i];
            return false;
        }
    }
    return true;
}

}  // namespace

BRACKENWOLD_KERNEL(GatherGradient2Kernel, .Module = "gather_gradient", .Connections = {Bound("A"), Bound("B")},
                   .Shape = EqualShapes<2>);
BRACKENWOLD_KERNEL(GatherGradient3Kernel, .Module = "gather_gradient",
                   .Connections = {Bound("A"), Bound("B"), Bound("C")}, .Shape = EqualShapes<3>);
BRACKENWOLD_KERNEL(GatherGradient4Kernel, .Module = "gather_gradient",
                   .Connections = {Bound("A"), Bound("B"), Bound("C"), Bound("D")}, .Shape = EqualShapes<4>);

KernelConnection Operations::GatherGradients(ExecutionGraph& graph, const OperationNode& node) {
    KernelChain chain(graph, node);
    std::vector<KernelConnection> shares;
    if (graph.IsRoot(node)) {
        // The derivative of the root by itself is one, and this starts the backward pass.
        shares.push_back(chain.Ones(chain.Result()));
    }
    for (const auto& [consumer, slot] : node.outputs) {
        const InputGradients* gradients = graph.GetBackwardKernel(consumer->id);
        if (!gradients) {
            continue;
        }
        // The cast turns a negative slot into a huge number, so one comparison catches both ends.
        // One missing entry gives up the whole sum.
        if (static_cast<size_t>(slot) >= gradients->size()) {
            ReportError<Operations>() << "Node '" << consumer << "' is missing gradient at index " << slot;
            return {};
        }
        shares.push_back((*gradients)[slot]);
    }
    return shares.empty() ? chain.Zeros(chain.Result()) : GatherConnections(chain, shares);
}

KernelConnection Operations::GatherConnections(KernelChain& chain, std::span<const KernelConnection> values) {
    // Each kernel adds up to three new values, and then the sum so far.
    constexpr size_t kValuesPerKernel = 3;
    KernelConnection sum;
    // Seven values take three kernels: the first adds 3, the second 3 and the sum, the third 1 and
    // the sum. No values at all leave the sum an empty connection, so GatherGradients handles an
    // empty list itself.
    for (size_t first = 0; first < values.size(); first += kValuesPerKernel) {
        const auto fresh = values.subspan(first, std::min(kValuesPerKernel, values.size() - first));
        std::vector<KernelConnection> terms(fresh.begin(), fresh.end());
        if (first > 0) {
            terms.push_back(sum);
        }
        switch (terms.size()) {
            case 1:
                // Only a list of a single value gets here, as later rounds bring the sum along. It
                // is passed on without a kernel.
                sum = terms[0];
                break;
            case 2:
                sum = chain.Make(kGatherGradient2Kernel, {terms[0], terms[1]});
                break;
            case 3:
                sum = chain.Make(kGatherGradient3Kernel, {terms[0], terms[1], terms[2]});
                break;
            default:
                sum = chain.Make(kGatherGradient4Kernel, {terms[0], terms[1], terms[2], terms[3]});
        }
    }
    return sum;
}

}  // namespace Brackenwold::Engine::Vulkan

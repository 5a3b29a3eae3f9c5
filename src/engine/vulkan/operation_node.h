#pragma once

#include <functional>

#include "engine/operation_graph.h"
#include "engine/vulkan/kernel_chain.h"

namespace Brackenwold::Engine::Vulkan {

/// An operation on the GPU: the factories that turn it into kernels, once for each execution graph that needs it.
/// Its `output` and `gradient` are host copies, filled only where a request asks for them.
class OperationNode final : public OperationGraphNode<OperationNode> {
public:
    std::function<KernelConnection(KernelChain&)> forwardCreator;
    std::function<InputGradients(KernelChain&, KernelConnection gradient)> gradientCreator;
};

}  // namespace Brackenwold::Engine::Vulkan

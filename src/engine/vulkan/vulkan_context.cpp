/*
 * Ties a context to the shared device and recovers when that device is lost. `Run` executes a
 * graph and, if it fails because of a lost device, resets the device and tries once more. A reset
 * callback drops the cached kernel definitions, which `BuildExecutionGraph` passes to each graph
 * it builds.
 */
#include "engine/vulkan/vulkan_context.h"

#include <utility>

#include "core/scope_guard.h"
#include "engine/vulkan/memory_manager.h"

namespace Brackenwold::Engine::Vulkan {

ObjectPtr<VulkanContext> VulkanContext::Create() {
    ObjectPtr<StaticObject<Device>> deviceHandle = StaticObject<Device>::GetOrCreate(Device::Create);
    if (!deviceHandle) {
        return nullptr;
    }
    // Other contexts may hold a device that they have lost.
    Device& device = deviceHandle->Get();
    device.ResetDevice();
    return device.IsLost() ? nullptr : ObjectFactory::MakeObject<VulkanContext>(std::move(deviceHandle));
}

// `device_` is read through the member, since the parameter has been moved from. The callback
// captures `this`, so the destructor must remove it.
VulkanContext::VulkanContext(ObjectPtr<StaticObject<Device>> deviceHandle)
    : deviceHandle_(std::move(deviceHandle)),
      device_(deviceHandle_->Get()),
      resetCallbackId_(device_.AddResetCallback([this] { kernelDefinitions_.clear(); })) {}

VulkanContext::~VulkanContext() {
    VulkanContext::Clear();  // The execution graphs must go while the device is still held.
    device_.RemoveResetCallback(resetCallbackId_);
}

void VulkanContext::Clear() {
    ContextBase::Clear();
    // The memory blocks are reset after the base class has cleared its part, and not at all on a
    // lost device.
    if (!device_.IsLost()) {
        device_.Memory().ResetBlocks();
    }
}

void VulkanContext::BuildExecutionGraph(ExecutionGraph& graph, const std::vector<int>& roots,
                                        const std::vector<int>& targets, bool backward) {
    const auto nodesOf = [this](const std::vector<int>& ids) {
        std::vector<OperationNode*> nodes;
        for (const int id : ids) {
            // Ids without a node are skipped silently; the others keep their order.
            if (OperationNode* node = GetOperations().GetNode(id)) {
                nodes.push_back(node);
            }
        }
        return nodes;
    };
    graph.BuildGraph(device_, kernelDefinitions_, nodesOf(roots), nodesOf(targets), backward);
}

bool VulkanContext::Run(ExecutionGraph& graph) {
    // A failure on a device that still works is final and is not retried.
    return graph.Run() || (device_.IsLost() && HandleDeviceLost(graph));
}

bool VulkanContext::HandleDeviceLost(ExecutionGraph& graph) {
    // A log handler that runs a graph would otherwise come back here with every line, without end.
    if (std::exchange(handlingDeviceLoss_, true)) {
        return false;
    }
    // Created after the check above, so that a nested call returning early does not clear the flag
    // of the outer one.
    const ScopeGuard done([this] { handlingDeviceLoss_ = false; });

    Report(LogLevel::Info, &typeid(VulkanContext), {}) << "Device lost. Resetting and retrying.";
    device_.ResetDevice();
    if (graph.Run()) {
        return true;
    }
    if (device_.IsLost()) {
        ReportError(this) << "The device is still lost";
    }
    return false;
}

}  // namespace Brackenwold::Engine::Vulkan

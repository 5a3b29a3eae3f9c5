#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/vulkan/kernel_chain.h"
#include "engine/vulkan/kernel_definition.h"

namespace Brackenwold::Engine::Vulkan {

class Device;
class OperationNode;

/// The kernels that a context has compiled, by the class id of their definition. All its execution graphs share them.
using KernelDefinitions = std::unordered_map<ClassId, ObjectPtr<KernelDefinition>>;

/// What the GPU does for one request: its kernels, their memory and their recorded commands. All of that is made by
/// the first run, and again by the first run after a device reset.
class ExecutionGraph {
public:
    ExecutionGraph();
    ExecutionGraph(const ExecutionGraph&) = delete;
    ExecutionGraph& operator=(const ExecutionGraph&) = delete;
    ~ExecutionGraph();

    /// A forward graph brings the values of the `targets` to the host. A backward graph brings the gradients of the
    /// `roots` with respect to them, and the values of those that are no inputs. All arguments must outlive the graph.
    void BuildGraph(Device& device, KernelDefinitions& definitions, std::vector<OperationNode*> roots,
                    std::vector<OperationNode*> targets, bool backward);

    /// On failure nothing is read back. Either it was logged or the device is lost.
    bool Run();

    // For the factories, while they are being called.

    /// Null after a log line.
    KernelDefinition* GetKernelDefinition(const KernelRow& row);
    /// Every kernel is added after those that it is connected to.
    void AddKernel(ObjectPtr<KernelInstance> kernel);
    /// The empty connection, after a log line, for an operation that is not mapped.
    KernelConnection GetForwardKernel(int id) const;
    /// The gradients that an operation hands to its inputs; null for one that has none in this graph.
    const InputGradients* GetBackwardKernel(int id) const;
    bool IsRoot(const OperationNode& node) const;

private:
    struct Plan;

    bool MapKernels();
    bool MapForwardNodes(const std::vector<OperationNode*>& nodes);
    bool MapBackwardNodes(const std::vector<OperationNode*>& nodes);
    void ComputeLayers();
    bool UpdateKernels();
    bool AllocateMemory();
    bool Record();

    Device* device_ = nullptr;
    KernelDefinitions* definitions_ = nullptr;
    std::vector<OperationNode*> roots_;
    std::vector<OperationNode*> targets_;
    bool backward_ = false;
    uint32_t resetCallbackId_ = 0;
    std::unique_ptr<Plan> plan_;
};

}  // namespace Brackenwold::Engine::Vulkan

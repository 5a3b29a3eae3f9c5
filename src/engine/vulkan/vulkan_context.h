#pragma once

#include <vector>

#include "engine/context_base.h"
#include "engine/static_object.h"
#include "engine/vulkan/device.h"
#include "engine/vulkan/execution_graph.h"
#include "engine/vulkan/operation_node.h"

namespace Brackenwold::Engine::Vulkan {

/// The GPU back end. Making an operation only binds its kernel factories; kernels come with the first run.
///
/// All GPU contexts of a process share one device and its memory, without locks: no two of them may be used at the
/// same time, not even on different threads.
class VulkanContext final : public Implements<VulkanContext, ContextBase<OperationNode, ExecutionGraph>> {
public:
    /// Null, after a log line that says why, when there is no usable device.
    static ObjectPtr<VulkanContext> Create();

    explicit VulkanContext(ObjectPtr<StaticObject<Device>> deviceHandle);
    ~VulkanContext() override;

    DeviceType GetDeviceType() const override { return DeviceType::Gpu; }
    void Clear() override;

private:
    bool RunForward(ExecutionGraph& graph) override { return Run(graph); }
    bool RunForwardBackward(ExecutionGraph& graph, const std::vector<int>&) override { return Run(graph); }
    void RunShapePass(ExecutionGraph&) override {}
    void BuildExecutionGraph(ExecutionGraph& graph, const std::vector<int>& roots, const std::vector<int>& targets,
                             bool backward) override;

    // In operation_hooks.cpp.
    void MakeInput(OperationNode* node, float value) override;
    void MakeInput(OperationNode* node, FloatMatrix* matrix) override;
    void Add(OperationNode* node) override;
    void Subtract(OperationNode* node) override;
    void Multiply(OperationNode* node) override;
    void Divide(OperationNode* node) override;
    void MatMul(OperationNode* node) override;
    void Negate(OperationNode* node) override;
    void Abs(OperationNode* node) override;
    void Minimum(OperationNode* node) override;
    void Maximum(OperationNode* node) override;
    void Square(OperationNode* node) override;
    void Sqrt(OperationNode* node) override;
    void Exp(OperationNode* node) override;
    void Log(OperationNode* node) override;
    void LogSoftmax(OperationNode* node) override;
    void Pow(OperationNode* node, float power) override;
    void Rotate2D(OperationNode* node) override;
    void Length(OperationNode* node) override;
    void Function(OperationNode* node, ActivationType type) override;
    void Conv2D(OperationNode* node, const Conv2DInfo& info, const Conv2DPadding& padding) override;
    void Pool(OperationNode* node, PoolType type, int width, int height, int channels) override;
    void Unpool(OperationNode* node, PoolType type, int width, int height, int channels) override;
    void ReduceMean(OperationNode* node, int axis) override;
    void ReduceSum(OperationNode* node, int axis) override;
    void Pad(OperationNode* node, int left, int right, int top, int bottom) override;
    void ExpandRows(OperationNode* node) override;
    void Concat(OperationNode* node) override;
    void Extract(OperationNode* node, int columnStart, int columnCount) override;
    void Choice(OperationNode* node, ChoiceType type, int axis) override;
    void Normal(OperationNode* node) override;
    void Normalize(OperationNode* node, const std::vector<NormalizeNodeColumnSpan>& spans,
                   bool allowSmallLengths) override;
    void Multiplexer(OperationNode* node, ChoiceType selectionMethod) override;
    void StopGradient(OperationNode* node) override;

    bool Run(ExecutionGraph& graph);
    /// Resets the device, for all contexts, and runs the graph once more.
    bool HandleDeviceLost(ExecutionGraph& graph);

    const ObjectPtr<StaticObject<Device>> deviceHandle_;
    Device& device_;
    KernelDefinitions kernelDefinitions_;
    const uint32_t resetCallbackId_;
    bool handlingDeviceLoss_ = false;
};

}  // namespace Brackenwold::Engine::Vulkan

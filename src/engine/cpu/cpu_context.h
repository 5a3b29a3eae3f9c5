/*
 * Declares the context through which a graph of operations is built and run on the CPU. The base
 * template works in terms of `CpuOperationNode` and `ExecutionGraph`, and reaches the private
 * overrides here through virtual calls. One group of them takes single nodes to bind, another
 * plans a graph from node ids, and the last runs a planned graph. A graph has to be built before
 * it runs, and a backward pass needs the outputs that the forward pass left.
 */
#pragma once

#include <vector>

#include "engine/context_base.h"
#include "engine/cpu/cpu_operation_node.h"
#include "engine/cpu/execution_graph.h"
#include "engine/cpu/job_manager.h"
#include "engine/row_sharing.h"
#include "engine/static_object.h"

namespace Brackenwold::Engine::Eigen {

/// Binds each operation to its kernels in `Operations`, and runs them on the calling thread and the shared workers.
class CpuContext final : public Implements<CpuContext, ContextBase<CpuOperationNode, ExecutionGraph>, IRowSharing> {
public:
    CpuContext();

    DeviceType GetDeviceType() const override { return DeviceType::Cpu; }
    void ShareRows(int paddedRows, double work, const IIndexRange& range) override;

private:
    bool RunForward(ExecutionGraph& graph) override;
    bool RunForwardBackward(ExecutionGraph& graph, const std::vector<int>& targets) override;
    // `ExecutionGraph::ExecuteShape` visits inputs first and then the layers in forward order, so
    // operands come before the operations that read them.
    void RunShapePass(ExecutionGraph& graph) override;
    void ShareUpdate(int64_t count, const IIndexRange& range) override;
    void RunUpdates(int64_t count, const IIndexRange& updates) override;

    void MakeInput(CpuOperationNode* node, float value) override;
    // A node whose `inputMatrix` is set is read in place through `Value`, so the matrix has to
    // outlive the passes that read it.
    void MakeInput(CpuOperationNode* node, FloatMatrix* matrix) override;
    void Add(CpuOperationNode* node) override;
    void Subtract(CpuOperationNode* node) override;
    void Multiply(CpuOperationNode* node) override;
    void Divide(CpuOperationNode* node) override;
    void MatMul(CpuOperationNode* node) override;
    void Negate(CpuOperationNode* node) override;
    void Abs(CpuOperationNode* node) override;
    void Minimum(CpuOperationNode* node) override;
    void Maximum(CpuOperationNode* node) override;
    void Square(CpuOperationNode* node) override;
    void Sqrt(CpuOperationNode* node) override;
    void Exp(CpuOperationNode* node) override;
    void Log(CpuOperationNode* node) override;
    void LogSoftmax(CpuOperationNode* node) override;
    void Pow(CpuOperationNode* node, float power) override;
    void Rotate2D(CpuOperationNode* node) override;
    void Length(CpuOperationNode* node) override;
    void Function(CpuOperationNode* node, ActivationType type) override;
    void Conv2D(CpuOperationNode* node, const Conv2DInfo& info, const Conv2DPadding& padding) override;
    void Pool(CpuOperationNode* node, PoolType type, int width, int height, int channels) override;
    void Unpool(CpuOperationNode* node, PoolType type, int width, int height, int channels) override;
    void ReduceMean(CpuOperationNode* node, int axis) override;
    void ReduceSum(CpuOperationNode* node, int axis) override;
    void Pad(CpuOperationNode* node, int left, int right, int top, int bottom) override;
    void ExpandRows(CpuOperationNode* node) override;
    void Concat(CpuOperationNode* node) override;
    void Extract(CpuOperationNode* node, int columnStart, int columnCount) override;
    void Choice(CpuOperationNode* node, ChoiceType type, int axis) override;
    void Normal(CpuOperationNode* node) override;
    void Normalize(CpuOperationNode* node, const std::vector<NormalizeNodeColumnSpan>& spans,
                   bool allowSmallLengths) override;
    void Multiplexer(CpuOperationNode* node, ChoiceType selectionMethod) override;
    void StopGradient(CpuOperationNode* node) override;

    // Targets affect the forward plan too: with some given, `ExecutionGraph::BuildGraph` does not
    // join a product's sum with the element-wise operation after it. Repeated targets count once,
    // and one that the roots do not depend on gets a zero gradient.
    void BuildExecutionGraph(ExecutionGraph& graph, const std::vector<int>& roots, const std::vector<int>& targets,
                             bool backward) override;

    // Declared before the scratch members, so it is destroyed after them.
    const ObjectPtr<StaticObject<JobManager>> jobManager_;
    // A graph's run takes one workspace for tasks that follow each other on the calling thread;
    // tasks shared out to workers each have their own, since kernels running at once would
    // overwrite each other's scratch.
    Workspace workspace_;
    /// Those of the blocks that operations share out while they run on the calling thread.
    ShareOut::BlockSpaces blocks_;
    /// Those of the blocks of `ShareRows`, which a host's node may call while a run holds `blocks_`.
    ShareOut::BlockSpaces rowBlocks_;
};

}  // namespace Brackenwold::Engine::Eigen

#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/cpu/cpu_operation_node.h"
#include "engine/cpu/job_manager.h"
#include "engine/cpu/share_out.h"

namespace Brackenwold::Engine::Eigen {

/// The plan of one request: the operations under its roots, in layers by their longest distance from a root. The tasks
/// of a layer never read one another's results.
///
/// Forward, an operation that reads only one result of this request, besides caller matrices, and is that result's
/// only reader runs in the same task right after it, rather than in a layer of its own. So a branch of a network runs
/// as one task, on one thread, without a wait for the other branches at each of its operations. The caller's matrices
/// have no forward task: they run before the layers, one after another.
class ExecutionGraph {
public:
    /// The backward pass visits only the operations between the roots and `gradientTargets`.
    void BuildGraph(const OperationGraph<CpuOperationNode>& operations, const std::vector<int>& roots,
                    const std::vector<int>& gradientTargets);

    bool Execute(JobManager& jobManager, Workspace& workspace) const;
    /// After `Execute`.
    bool ExecuteBackward(JobManager& jobManager, Workspace& workspace) const;
    void ExecuteShape() const;

private:
    struct Task {
        CpuOperationNode* node;
        /// Whether it only passes on a matrix or a gradient, so that its work need not be looked up before each run:
        /// a layer may hold hundreds of such tasks, such as the filters of a convolution.
        bool isIdle = false;
    };

    /// The temporaries of a task of a layer that is shared out: its own, and those of the blocks that its operations
    /// share out there. Which thread takes a task varies from run to run, so each task keeps its own, which then grow
    /// once, and a repeated run allocates on no thread.
    struct TaskSpace {
        Workspace workspace;
        ShareOut::BlockSpaces blocks;
    };
    /// By task, for a layer that may be shared out, and empty for a smaller one. Apart from the tasks, so that a pass
    /// over a layer of hundreds of small tasks, such as the sums of a penalty over the filters of a convolution, reads
    /// only a few cache lines of each.
    using LayerSpaces = std::vector<TaskSpace>;

    struct ForwardTask : Task {
        bool Run(Workspace& workspace) const;
        double EstimateWork() const;

        /// The operations in the order in which they run: `node`, then `then`.
        size_t Size() const { return then.size() + 1; }
        CpuOperationNode* At(size_t index) const { return index == 0 ? node : then[index - 1]; }

        /// What runs after `node`, in order.
        std::vector<CpuOperationNode*> then;
        /// Runs of two or more operations, [begin, end) in `At`, that can be shared out by rows: each keeps to rows,
        /// and reads the result of the one before it as its row-wise input.
        std::vector<std::pair<size_t, size_t>> rowRuns;
        /// How an operation's next one, its only reader, computes it into its own output, so that the first one's
        /// output is never written: a product to each of whose rows the next one adds a row, squares that the next
        /// one sums by columns, or, after a product and its row, the sum that the next one maps element by element in
        /// its own output, or a convolution that the next one, a `Relu`, rectifies, or one to each of whose rows the
        /// next one adds a row, and, after that, the sum that the next one, a `Relu`, rectifies. A graph with a
        /// backward pass keeps the sums under other maps, whose gradients may read them; a `Relu`'s reads its output
        /// alone. An operation that a joint with a convolution takes in runs in no run by rows.
        enum class Joint : uint8_t {
            None,
            RowToProduct,
            SumOfSquares,
            MapOfSum,
            RectifiedConvolution,
            RowToConvolution,
            RectifiedSum
        };
        /// By index in `At`; empty in a task of one operation.
        std::vector<Joint> joinsNext;

    private:
        bool RunEach(size_t begin, size_t end, Workspace& workspace) const;
        bool RunByRows(size_t begin, size_t end, Workspace& workspace) const;
        /// The padded rows of the run's outputs and of its row-wise inputs, or 0 when they are not all alike, the
        /// floats of a row of its outputs, and those of its products' right factors.
        RowLayout LayoutOfRows(size_t begin, size_t end) const;
    };

    struct BackwardTask : Task {
        bool Run(Workspace& workspace) const { return node->RunBackward(step, workspace); }
        double EstimateWork() const { return node->EstimateWork(); }

        CpuOperationNode::BackwardStep step;
    };

    /// A space for each task of each layer that `shared` says may be shared out.
    template <class AnyTask>
    static void MakeSpaces(const std::vector<std::vector<AnyTask>>& layers, const std::vector<bool>& shared,
                           std::vector<LayerSpaces>& spaces);
    static void FindRowRuns(ForwardTask& task);
    static void FindJoints(ForwardTask& task, const std::vector<int>& roots, bool keepsSums);

    /// The caller's matrices, which run before the layers forward, and backward in their layers.
    std::vector<CpuOperationNode*> inputs_;
    /// In the order in which they run.
    std::vector<std::vector<ForwardTask>> forwardLayers_;
    std::vector<std::vector<BackwardTask>> backwardLayers_;
    /// By layer.
    mutable std::vector<LayerSpaces> forwardSpaces_;
    mutable std::vector<LayerSpaces> backwardSpaces_;
};

}  // namespace Brackenwold::Engine::Eigen

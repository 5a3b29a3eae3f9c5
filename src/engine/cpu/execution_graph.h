#pragma once

#include <vector>

#include "engine/cpu/cpu_operation_node.h"
#include "engine/cpu/job_manager.h"

namespace Brackenwold::Engine::Eigen {

/// The plan of one request: the operations under its roots, in layers by their longest distance from a root. The
/// operations of a layer never read one another.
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
        /// For a layer that is shared out. Which thread takes a task varies from run to run, so the task keeps its
        /// own temporaries, which then grow once, and a repeated run allocates on no thread.
        mutable Workspace workspace;
    };

    struct ForwardTask : Task {
        bool Run(Workspace& workspace) const { return node->RunForward(workspace); }
    };

    struct BackwardTask : Task {
        bool Run(Workspace& workspace) const { return node->RunBackward(step, workspace); }

        CpuOperationNode::BackwardStep step;
    };

    /// In the order in which they run.
    std::vector<std::vector<ForwardTask>> forwardLayers_;
    std::vector<std::vector<BackwardTask>> backwardLayers_;
};

}  // namespace Brackenwold::Engine::Eigen

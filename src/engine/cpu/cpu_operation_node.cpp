#include "engine/cpu/cpu_operation_node.h"

#include <algorithm>

#include "engine/cpu/operations.h"

namespace Brackenwold::Engine::Eigen {

const FloatMatrix& CpuOperationNode::GetOutput() {
    if (isDeferred_) {
        Workspace workspace;
        isDeferred_ = false;
        forwardFunction(workspace);
    }
    if (!keepsCopy_) {
        keepsCopy_ = true;
        if (inputMatrix && hasRun_) {
            CopyInputMatrix();
        }
    }
    return output;
}

bool CpuOperationNode::CopyInputMatrix() {
    return Operations::SetCopy(output, *inputMatrix);
}

bool CpuOperationNode::RunBackward(const BackwardStep& step, Workspace& workspace) {
    inputGradients_.Reset(step.wanted);
    if (!SumGradients(step.sources)) {
        ReportError(this, "operator()") << name << " | " << GetOperationTypeName(type) << " | Add gradient failed";
        return false;
    }
    const bool isZero = !totalGradient_ && !step.isRoot;
    if (step.isRoot || (isZero && step.isTarget)) {
        totalGradient_ = &gradient;
        if (!Operations::SetConstant(gradient, Value().Shape(), step.isRoot ? 1.0f : 0.0f)) {
            return false;
        }
    }
    return isZero || !step.wantsAny || gradientFunction(*totalGradient_, inputGradients_, workspace);
}

bool CpuOperationNode::SumGradients(std::span<const Connection> sources) {
    totalGradient_ = nullptr;
    for (const Connection& source : sources) {
        const FloatMatrix* sent = source.consumer->inputGradients_.GetSent(source.slot);
        if (!sent) {
            continue;
        }
        // The gradient kernels rely on this shape.
        if (sent->Shape() != Value().Shape() ||
            (totalGradient_ && !Operations::SetAdd(gradient, *totalGradient_, *sent))) {
            return false;
        }
        totalGradient_ = totalGradient_ ? &gradient : sent;
    }
    return true;
}

double CpuOperationNode::EstimateWork() const {
    if (inputs.empty()) {
        return 0;
    }
    const auto first = static_cast<double>(Input(0).Shape().ElementCount());
    const FloatMatrix& last = Input(inputs.size() - 1);
    if (type == OperationType::MatMul) {
        return first * last.Columns() * Operations::kWorkPerMultiplyAdd;
    }
    return std::max(first, static_cast<double>(last.Shape().ElementCount())) * workPerElement;
}

}  // namespace Brackenwold::Engine::Eigen

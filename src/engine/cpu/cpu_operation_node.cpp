/*
 * Runs an operation's part of a backward pass, and computes forward values that were left out
 * until asked for. Gradients are pulled: a node sums what its consumers left in their
 * `inputGradients_`, then fills its own for its inputs, so consumers must run first.
 * `totalGradient_` may point to a consumer's matrix, which must then stay unchanged while this
 * gradient is in use.
 */
#include "engine/cpu/cpu_operation_node.h"

#include <algorithm>

#include "engine/cpu/operations.h"

namespace Brackenwold::Engine::Eigen {

// The first call sets `keepsCopy_` for good, so `MayDefer` is false from then on and later passes
// fill `output` themselves.
const FloatMatrix& CpuOperationNode::GetOutput() {
    if (isDeferred_) {
        // A deferred operand, such as the product under a deferred sum, is computed first.
        for (CpuOperationNode* input : inputs) {
            if (input->isDeferred_) {
                // The kernel reads operands through `Input`, and a deferred one has its shape but
                // not its values.
                input->GetOutput();
            }
        }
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
    // Last pass's pointer must not survive the early returns below: null tells the node under the
    // `Relu` that nothing came.
    leftSpread_ = nullptr;
    if (const CpuOperationNode* pool = step.pooledBy) {
        // Nothing came through the `Relu`: the pool above it left what it would have sent.
        totalGradient_ = nullptr;
        const FloatMatrix* incoming = pool->leftSpread_;
        return !incoming || !step.wantsAny ||
               pooledGradientFunction({*incoming, pool->auxiliary, pool->output, pool->maxPoolInput}, gradient,
                                      inputGradients_, workspace);
    }
    if (!SumGradients(step.sources, step.takesRepeated, workspace)) {
        ReportError(this, "operator()") << name << " | " << GetOperationTypeName(type) << " | Add gradient failed";
        return false;
    }
    const bool isZero = !totalGradient_ && !step.isRoot;
    // `GetGradient` dereferences `totalGradient_`, so a target that nothing reached gets zeros
    // written; a root starts from ones.
    if (step.isRoot || (isZero && step.isTarget)) {
        totalGradient_ = &gradient;
        if (!Operations::SetConstant(gradient, Value().Shape(), step.isRoot ? 1.0f : 0.0f)) {
            return false;
        }
    }
    if (isZero || !step.wantsAny) {
        return true;
    }
    // Tested before the kernel is chosen, because `rectifiesGradient` is set as well in this case.
    if (step.leavesSpread) {
        leftSpread_ = totalGradient_;
        return true;
    }
    if (step.defersGradient) {
        inputGradients_.Defer(0, {addGradient, totalGradient_, &Input(0)});
        return true;
    }
    // An empty input takes the kernel's checks.
    if (step.passesOn && !Input(0).IsEmpty()) {
        inputGradients_.PassOn(0, *totalGradient_);
        return true;
    }
    return (step.rectifiesGradient ? rectifiedGradientFunction : gradientFunction)(*totalGradient_, inputGradients_,
                                                                                   workspace);
}

bool CpuOperationNode::SumGradients(std::span<const Connection> sources, bool takesRepeated, Workspace& workspace) {
    const MatrixShape shape = Value().Shape();
    // For a 64 x 10 output, a lone source may send 1 x 10, 64 x 1 or 1 x 1 where `takesRepeated`
    // is set; otherwise only 64 x 10 fits.
    const auto fits = [&](MatrixShape sent) {
        return sent == shape || (takesRepeated && sources.size() == 1 && (sent.Rows == 1 || sent.Rows == shape.Rows) &&
                                 (sent.Columns == 1 || sent.Columns == shape.Columns));
    };
    totalGradient_ = nullptr;
    for (const Connection& source : sources) {
        CpuOperationNode& consumer = *source.consumer;
        const FloatMatrix* sent = consumer.inputGradients_.GetSent(source.slot);
        if (const InputGradients::Deferred* deferred = consumer.inputGradients_.GetDeferred(source.slot)) {
            if (totalGradient_) {
                if (!deferred->add(gradient, *totalGradient_, *deferred->gradient, *deferred->input)) {
                    return false;
                }
                totalGradient_ = &gradient;
                continue;
            }
            // The first to come is written out as it would have been sent.
            if (!consumer.gradientFunction(*deferred->gradient, consumer.inputGradients_, workspace)) {
                return false;
            }
            sent = consumer.inputGradients_.GetSent(source.slot);
        }
        if (!sent) {
            continue;
        }
        // The gradient kernels rely on this shape, or on a row or column of it where they repeat it.
        if (!fits(sent->Shape()) || (totalGradient_ && !Operations::SetAdd(gradient, *totalGradient_, *sent))) {
            return false;
        }
        // With sources a, b and c, the total is a's own matrix, then `gradient` = a + b, then
        // `gradient` + c.
        totalGradient_ = totalGradient_ ? &gradient : sent;
    }
    return true;
}

// A 100 x 20 by 20 x 5 product counts 2000 * 5 = 10000 multiply-adds; adding a 1 x 10 row to 64 x
// 10 counts max(640, 10) = 640 elements.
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

/*
 * Binds CPU kernels to graph nodes and runs execution graphs with the help of worker threads. The
 * hooks compute nothing: they store closures in the node, of which `forwardFunction` writes
 * `node->output` from the inputs and `gradientFunction` turns the output's gradient into gradients
 * for the inputs. These run later, when `RunForward` or `RunForwardBackward` executes a graph that
 * holds the node. Flags set beside the closures, such as `keepsToRows`, describe the kernels to
 * the code that runs them. Passes and weight updates share the job manager and `blocks_`, and the
 * passes also share one `workspace_`.
 */
#include "engine/cpu/cpu_context.h"

#include "engine/cpu/operations.h"
#include "engine/float_mode.h"

namespace Brackenwold::Engine::Eigen {
namespace {

using In = Operations::In;
/// The work of updating one weight and its moments, in sums of two floats.
constexpr double kUpdateWorkPerWeight = 8;
using BinaryKernel = bool (*)(FloatMatrix&, In, In);
using BinaryGradientKernel = bool (*)(InputGradients&, In, In, In, Workspace&);

// Binds kernels of one input. The gradient kernel gets both the input and the output, so it can
// use whichever gives the derivative more cheaply; for an exponential that is the output itself.
// The inputs are looked up through the node on each run, not when binding.
void BindUnary(CpuOperationNode* node, Operations::UnaryKernels kernels) {
    node->forwardFunction = [node, forward = kernels.forward](Workspace&) {
        return forward(node->output, node->Input(0));
    };
    node->gradientFunction = [node, gradient = kernels.gradient](In grad, InputGradients& to, Workspace&) {
        return gradient(to.Send(0), grad, node->Input(0), node->output);
    };
}

// Finds the kernels by `node->type`, which is why the hooks for `Negate`, `Abs` and others can
// have the same body. It is meant for operations whose output elements each depend on one input
// element, as the flags promise.
void BindElementWise(CpuOperationNode* node) {
    const Operations::UnaryKernels kernels = Operations::GetElementKernels(node->type);
    BindUnary(node, kernels);
    node->mapsInPlace = kernels.forward;
    node->keepsToRows = true;
    node->readsGradientRepeated = true;
}

// Hands the whole of `to` to the kernel instead of one slot, because either input may take a
// gradient. It stands apart from `BindBinary` for `MatMul`, whose forward kernel has another
// signature.
void BindBinaryGradient(CpuOperationNode* node, BinaryGradientKernel gradient) {
    node->gradientFunction = [=](In grad, InputGradients& to, Workspace& workspace) {
        return gradient(to, grad, node->Input(0), node->Input(1), workspace);
    };
}

void BindBinary(CpuOperationNode* node, BinaryKernel forward, BinaryGradientKernel gradient) {
    node->forwardFunction = [=](Workspace&) { return forward(node->output, node->Input(0), node->Input(1)); };
    // Without a gradient kernel `gradientFunction` stays unset, as for `Normal`.
    if (gradient) {
        BindBinaryGradient(node, gradient);
    }
}

/// For the element-wise kernels of two operands.
void BindRowWise(CpuOperationNode* node, BinaryKernel forward, BinaryGradientKernel gradient) {
    BindBinary(node, forward, gradient);
    node->keepsToRows = true;
}

// Collects the addresses of the inputs' matrices from `slot` on, once, at binding. Closures that
// keep the list see new contents on each run, but the matrix objects themselves must stay where
// they are.
Operations::MatrixList InputsFrom(const CpuOperationNode* node, size_t slot) {
    Operations::MatrixList inputs;
    for (; slot < node->inputs.size(); ++slot) {
        inputs.push_back(&node->Input(slot));
    }
    return inputs;
}

}  // namespace

// The job manager is made on the first request and kept by `StaticObject`, so contexts can share
// its workers instead of each starting their own.
CpuContext::CpuContext()
    : jobManager_(StaticObject<JobManager>::GetOrCreate([] { return ObjectFactory::MakeObject<JobManager>(); })) {}

bool CpuContext::RunForward(ExecutionGraph& graph) {
    // The guards have names so that they last until `Execute` returns; unnamed temporaries would
    // end at once.
    const ScopedFloatMode mode;
    const JobManager::Pass pass(jobManager_->Get());
    const ShareOut::Scope scope(&jobManager_->Get(), blocks_);
    return graph.Execute(jobManager_->Get(), workspace_);
}

// The targets go unused because `BuildExecutionGraph` has already built them into the graph.
bool CpuContext::RunForwardBackward(ExecutionGraph& graph, const std::vector<int>&) {
    const ScopedFloatMode mode;
    const JobManager::Pass pass(jobManager_->Get());
    const ShareOut::Scope scope(&jobManager_->Get(), blocks_);
    // The backward half reads outputs that the forward half leaves in the nodes, so it runs only
    // after a forward success.
    return graph.Execute(jobManager_->Get(), workspace_) && graph.ExecuteBackward(jobManager_->Get(), workspace_);
}

void CpuContext::ShareUpdate(int64_t count, const IIndexRange& range) {
    // `ForBlocks` is given no job manager; it works with the one that this scope names.
    const ShareOut::Scope scope(&jobManager_->Get(), blocks_);
    // Divides by whole vectors, so that no part begins or ends inside one. If `kMatrixPadding` is
    // 8, 48 floats make 6 vectors, the work estimate is 48 * 8 = 384, and the part from 2 to 4
    // covers the floats from 16 to 32. The count comes from padded rows, so the division leaves no
    // remainder.
    const auto vectors = static_cast<int>(count / kMatrixPadding);
    ShareOut::ForBlocks({vectors, 1}, static_cast<double>(count) * kUpdateWorkPerWeight, [&](Range part) {
        range.Run(int64_t{part.begin} * kMatrixPadding, int64_t{part.end} * kMatrixPadding);
        return true;
    });
}

void CpuContext::RunUpdates(int64_t count, const IIndexRange& updates) {
    // A training step's update of its weights follows its passes at once, and the next step's passes may follow it: a
    // pass too, so that the workers that the large weights need are still awake for them and for the next step.
    const JobManager::Pass pass(jobManager_->Get());
    updates.Run(0, count);
}

// Runs `range` over the padded rows, in parts when there are workers and enough rows to cut.
// Otherwise the calling thread does it all in one call, without opening a scope.
void CpuContext::ShareRows(int paddedRows, double work, const IIndexRange& range) {
    if (jobManager_->Get().GetWorkerCount() == 0 || !ShareOut::HasRowsToCut(paddedRows)) {
        range.Run(0, paddedRows);
        return;
    }
    // Uses `rowBlocks_`, separate from the `blocks_` of the passes and updates.
    const ShareOut::Scope scope(&jobManager_->Get(), rowBlocks_);
    ShareOut::ForRowBlocks(paddedRows, work, [&](Range rows) {
        range.Run(rows.begin, rows.end);
        return true;
    });
}

void CpuContext::RunShapePass(ExecutionGraph& graph) {
    graph.ExecuteShape();
}

void CpuContext::BuildExecutionGraph(ExecutionGraph& graph, const std::vector<int>& roots,
                                     const std::vector<int>& targets, bool backward) {
    // Targets count only for a backward request. A forward request for {4} arrives with targets
    // {4} as well, and they are replaced by an empty list so that the graph is built without a
    // backward half.
    graph.BuildGraph(GetOperations(), roots, backward ? targets : std::vector<int>());
}

// The value is copied into the closure, and each run writes it to the node's output again.
void CpuContext::MakeInput(CpuOperationNode* node, float value) {
    node->forwardFunction = [=](Workspace&) { return Operations::SetConstant(node->output, {1, 1}, value); };
}

void CpuContext::MakeInput(CpuOperationNode*, FloatMatrix*) {
    // Consumers read the node's `inputMatrix` in place.
}

void CpuContext::Add(CpuOperationNode* node) {
    BindRowWise(node, Operations::SetAdd, Operations::AddGradient);
}

void CpuContext::Subtract(CpuOperationNode* node) {
    BindRowWise(node, Operations::SetSubtract, Operations::SubtractGradient);
}

void CpuContext::Multiply(CpuOperationNode* node) {
    BindRowWise(node, Operations::SetMultiplyMatrix, Operations::MultiplyMatrixGradient);
}

void CpuContext::Divide(CpuOperationNode* node) {
    BindRowWise(node, Operations::SetDivideMatrix, Operations::DivideMatrixGradient);
}

void CpuContext::Minimum(CpuOperationNode* node) {
    BindRowWise(node, Operations::SetMinimum, Operations::MinimumGradient);
}

void CpuContext::Maximum(CpuOperationNode* node) {
    BindRowWise(node, Operations::SetMaximum, Operations::MaximumGradient);
}

void CpuContext::Rotate2D(CpuOperationNode* node) {
    BindBinary(node, Operations::SetRotate2D, Operations::Rotate2DGrad);
}

void CpuContext::ExpandRows(CpuOperationNode* node) {
    BindBinary(node, Operations::SetExpandRows, Operations::ExpandRowsGradient);
}

// No gradient kernel is bound, so the node passes nothing back to its inputs.
void CpuContext::Normal(CpuOperationNode* node) {
    BindBinary(node, Operations::SetNormal, nullptr);
}

// The forward kernel needs the workspace and so does not fit `BinaryKernel`; it is bound by hand,
// while the gradient kernel has the usual form.
void CpuContext::MatMul(CpuOperationNode* node) {
    node->forwardFunction = [=](Workspace& workspace) {
        return Operations::SetMatMul(node->output, node->Input(0), node->Input(1), workspace);
    };
    BindBinaryGradient(node, Operations::MatMulGradient);
    node->keepsToRows = true;
}

void CpuContext::Negate(CpuOperationNode* node) {
    BindElementWise(node);
}

void CpuContext::Abs(CpuOperationNode* node) {
    BindElementWise(node);
}

void CpuContext::Square(CpuOperationNode* node) {
    BindElementWise(node);
    node->addGradient = Operations::AddSquareGradient;
}

void CpuContext::Sqrt(CpuOperationNode* node) {
    BindElementWise(node);
}

void CpuContext::Exp(CpuOperationNode* node) {
    BindElementWise(node);
}

void CpuContext::Log(CpuOperationNode* node) {
    BindElementWise(node);
}

// Bound as unary and not as element-wise: each result depends on all the elements it is normalized
// over, so the element-wise flags would be wrong.
void CpuContext::LogSoftmax(CpuOperationNode* node) {
    BindUnary(node, {Operations::SetLogSoftmax, Operations::LogSoftmaxGradient});
}

void CpuContext::Length(CpuOperationNode* node) {
    BindUnary(node, {Operations::SetLength, Operations::LengthGradient});
}

// The kernels need `power`, for which `UnaryKernels` has no place, so the closures carry it.
void CpuContext::Pow(CpuOperationNode* node, float power) {
    node->forwardFunction = [=](Workspace&) { return Operations::SetPow(node->output, node->Input(0), power); };
    node->gradientFunction = [=](In grad, InputGradients& to, Workspace&) {
        return Operations::PowGradient(to.Send(0), grad, node->Input(0), power);
    };
}

// Softmax and the two normalizing types mix elements and need kernels of their own. The rest go by
// `node->type`, which the recording method derived from this same activation type.
void CpuContext::Function(CpuOperationNode* node, ActivationType type) {
    if (type == ActivationType::Softmax) {
        BindUnary(node, {Operations::SetSoftmax, Operations::SoftmaxGradient});
    } else if (type == ActivationType::Normalize || type == ActivationType::NormalizeAllowSmallLengths) {
        Normalize(node, {}, type == ActivationType::NormalizeAllowSmallLengths);
    } else {
        BindElementWise(node);
    }
}

void CpuContext::Conv2D(CpuOperationNode* node, const Conv2DInfo& info, const Conv2DPadding& padding) {
    // The closures copy this list along with `info` and `padding`, whose originals may be gone
    // when a pass runs.
    const auto filters = InputsFrom(node, 1);
    node->forwardFunction = [=](Workspace& workspace) {
        return Operations::SetConv2D(node->output, node->Input(0), filters, info, padding, workspace);
    };
    // Runs the same kernel as above but writes to the caller's `out` and leaves `node->output`
    // alone, passing `row` and `rectifies` on as extra arguments.
    node->joinedForward = [=](FloatMatrix& out, const FloatMatrix* row, bool rectifies, Workspace& workspace) {
        return Operations::SetConv2D(out, node->Input(0), filters, info, padding, workspace, row, rectifies);
    };
    node->gradientFunction = [=](In grad, InputGradients& to, Workspace& workspace) {
        return Operations::Conv2DGradient(to, grad, node->Input(0), filters, info, padding, workspace);
    };
    node->pooledGradientFunction = [=](const Operations::PooledGradient& pooled, FloatMatrix& spread,
                                       InputGradients& to, Workspace& workspace) {
        return Operations::Conv2DPooledGradient(to, pooled, spread, node->Input(0), filters, info, padding, workspace);
    };
    // A 3 x 3 filter with 16 output channels counts as 3 * 3 * 16 = 144 multiply-adds for an
    // element.
    node->workPerElement = Operations::kWorkPerMultiplyAdd * info.FilterWidth * info.FilterHeight * info.OutputChannels;
}

void CpuContext::Pool(CpuOperationNode* node, PoolType type, int width, int height, int channels) {
    const Operations::ImageSize size{width, height, channels};
    // Besides the output this fills `node->auxiliary`, which the gradient below and a matching
    // `Unpool` read, so the forward run must come first.
    node->forwardFunction = [=](Workspace&) {
        return Operations::SetPool(node->output, node->auxiliary, node->Input(0), type, size);
    };
    node->gradientFunction = [=](In grad, InputGradients& to, Workspace&) {
        return Operations::PoolGradient(to.Send(0), grad, node->auxiliary, type, size);
    };
    // Only max pooling offers the rectified variant, which calls the same gradient kernel with the
    // node's output as an extra argument.
    if (type == PoolType::Max) {
        node->maxPoolInput = size;
        node->rectifiedGradientFunction = [=](In grad, InputGradients& to, Workspace&) {
            return Operations::PoolGradient(to.Send(0), grad, node->auxiliary, type, size, &node->output);
        };
    }
}

// Reads the `auxiliary` of the node in slot 1 and not its output. That node must therefore be a
// pooling node that has already run forward in the same state.
void CpuContext::Unpool(CpuOperationNode* node, PoolType type, int width, int height, int channels) {
    const Operations::ImageSize size{width, height, channels};
    node->forwardFunction = [=](Workspace&) {
        return Operations::SetUnpool(node->output, node->inputs[1]->auxiliary, node->Input(0), type, size);
    };
    node->gradientFunction = [=](In grad, InputGradients& to, Workspace&) {
        return Operations::UnpoolGradient(to.Send(0), grad, node->inputs[1]->auxiliary, type, size);
    };
}

void CpuContext::ReduceMean(CpuOperationNode* node, int axis) {
    node->forwardFunction = [=](Workspace&) { return Operations::SetReduceMean(node->output, node->Input(0), axis); };
    node->gradientFunction = [=](In grad, InputGradients& to, Workspace&) {
        return Operations::ReduceMeanGradient(to.Send(0), grad, node->Input(0), axis);
    };
}

void CpuContext::ReduceSum(CpuOperationNode* node, int axis) {
    node->forwardFunction = [=](Workspace&) { return Operations::SetReduceSum(node->output, node->Input(0), axis); };
    node->gradientFunction = [=](In grad, InputGradients& to, Workspace&) {
        return Operations::ReduceSumGradient(to.Send(0), grad, node->Input(0), axis);
    };
    // A sum passes the same gradient to each element it added: 0.5 for a sum of three elements
    // becomes {0.5, 0.5, 0.5}. The flags declare this repetition.
    node->readsGradientRepeated = true;
    node->sendsGradientRepeated = true;
    node->sumsColumns = axis == 0;
}

void CpuContext::Pad(CpuOperationNode* node, int left, int right, int top, int bottom) {
    const Operations::Border border{left, right, top, bottom};
    node->forwardFunction = [=](Workspace&) { return Operations::SetPad(node->output, node->Input(0), border); };
    node->gradientFunction = [=](In grad, InputGradients& to, Workspace&) {
        return Operations::PadGradient(to.Send(0), grad, node->Input(0), border);
    };
}

// Every input takes part from slot 0 on, and the gradient kernel gets the whole of `to` because
// each input receives its own share of `grad`.
void CpuContext::Concat(CpuOperationNode* node) {
    const auto inputs = InputsFrom(node, 0);
    node->forwardFunction = [=](Workspace&) { return Operations::SetConcat(node->output, inputs); };
    node->gradientFunction = [=](In grad, InputGradients& to, Workspace&) {
        return Operations::ConcatGradient(to, grad, inputs);
    };
}

void CpuContext::Extract(CpuOperationNode* node, int columnStart, int columnCount) {
    node->forwardFunction = [=](Workspace&) {
        return Operations::SetExtract(node->output, node->Input(0), columnStart, columnCount);
    };
    // The gradient needs no column count: `grad` has the shape of the output, so its columns are
    // the ones extracted.
    node->gradientFunction = [=](In grad, InputGradients& to, Workspace&) {
        return Operations::ExtractGradient(to.Send(0), grad, node->Input(0), columnStart);
    };
}

// No `gradientFunction` is set for either kind, so the node sends nothing back to its input. Only
// the random choice needs the workspace.
void CpuContext::Choice(CpuOperationNode* node, ChoiceType type, int axis) {
    node->forwardFunction = [=](Workspace& workspace) {
        return type == ChoiceType::Random ? Operations::SetRandomChoice(node->output, node->Input(0), axis, workspace)
                                          : Operations::SetMaxChoice(node->output, node->Input(0), axis);
    };
}

// Also called by `Function` with a temporary empty list, so the closures must hold their own copy
// of `spans`.
void CpuContext::Normalize(CpuOperationNode* node, const std::vector<NormalizeNodeColumnSpan>& spans,
                           bool allowSmallLengths) {
    node->forwardFunction = [=](Workspace&) {
        return Operations::SetNormalize(node->output, node->Input(0), spans, allowSmallLengths);
    };
    node->gradientFunction = [=](In grad, InputGradients& to, Workspace& workspace) {
        return Operations::NormalizeGradient(to.Send(0), grad, node->Input(0), spans, allowSmallLengths, workspace);
    };
}

// Slot 0 is the selector and the candidates start at slot 1, in the order that the recording
// method sets up.
void CpuContext::Multiplexer(CpuOperationNode* node, ChoiceType selectionMethod) {
    const auto candidates = InputsFrom(node, 1);
    node->forwardFunction = [=](Workspace& workspace) {
        return Operations::SetMultiplexer(node->output, node->Input(0), candidates, selectionMethod, workspace);
    };
    // Only selection by maximum has a gradient; with another method `gradientFunction` stays unset
    // and a backward pass gets nothing from this node.
    if (selectionMethod == ChoiceType::Max) {
        node->gradientFunction = [=](In grad, InputGradients& to, Workspace& workspace) {
            return Operations::MultiplexerGradient(to, grad, node->Input(0), workspace);
        };
    }
}

// Forward, this is a plain copy. Leaving `gradientFunction` unset is what stops the gradient, so
// binding one here would defeat the operation.
void CpuContext::StopGradient(CpuOperationNode* node) {
    node->forwardFunction = [=](Workspace&) { return Operations::SetCopy(node->output, node->Input(0)); };
}

}  // namespace Brackenwold::Engine::Eigen

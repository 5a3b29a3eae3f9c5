#pragma once

#include <functional>
#include <span>
#include <vector>

#include "engine/cpu/input_gradients.h"
#include "engine/cpu/operations.h"
#include "engine/cpu/workspace.h"
#include "engine/operation_graph.h"

namespace Brackenwold::Engine::Eigen {

/// An operation with its kernels. Running it writes to this node alone, so the nodes of a layer can run at once.
class CpuOperationNode final : public OperationGraphNode<CpuOperationNode> {
public:
    /// What consumers read. A caller's matrix is read in place.
    const FloatMatrix& Value() const { return inputMatrix ? *inputMatrix : output; }
    const FloatMatrix& Input(size_t slot) const { return inputs[slot]->Value(); }

    /// Never the caller's matrix, which may change or go: once asked for, an input copies it in every pass.
    const FloatMatrix& GetOutput();
    const FloatMatrix& GetGradient() { return *totalGradient_; }

    bool RunForward(Workspace& workspace) {
        if (inputMatrix) {
            hasRun_ = true;
            return !keepsCopy_ || CopyInputMatrix();
        }
        // The blocks of a row window read it only: the calling thread's run with no rows came first.
        if (isDeferred_) {
            isDeferred_ = false;
        }
        return forwardFunction(workspace);
    }
    /// Whether `DeferForward` may leave its values out: not once they have been asked for.
    bool MayDefer() const { return !keepsCopy_; }
    /// Gives `output` its shape but not its values, which its one consumer computed into its own output: they are
    /// computed only if `GetOutput` asks for them, from the operands as they are then.
    bool DeferForward(MatrixShape shape) {
        isDeferred_ = true;
        return output.Resize(shape);
    }

    /// The node's part in one backward request.
    struct BackwardStep {
        /// The consumers that may send it a gradient.
        std::vector<Connection> sources;
        /// By input slot: whether the gradient leads to a target.
        std::vector<bool> wanted;
        bool isRoot = false;
        bool isTarget = false;
        bool wantsAny = false;
        /// Whether it sends its input the incoming gradient itself, which the input's kernel repeats as this
        /// operation's kernel would have.
        bool passesOn = false;
        /// Whether its incoming gradient may be a row or a column that stands for its repetition to the output's shape,
        /// from its one consumer.
        bool takesRepeated = false;
        /// Whether it leaves the gradient of its input to the input, which adds it to its other gradients in one pass.
        bool defersGradient = false;
        /// Whether it sends its input, a `Relu` that passes it on, what the `Relu` would then send, through
        /// `rectifiedGradientFunction`.
        bool rectifiesGradient = false;
        /// Whether, where it would do that, it sends nothing and leaves the `Relu`'s input to read what it would send
        /// through `pooledGradientFunction`; the `Relu` then sends nothing either.
        bool leavesSpread = false;
        /// Where set, the pooling above its one source of gradient, a `Relu`, that leaves it its gradient so.
        const CpuOperationNode* pooledBy = nullptr;
    };

    bool RunBackward(const BackwardStep& step, Workspace& workspace);

    /// The time of the forward kernel, once the inputs have run, in sums of two floats.
    double EstimateWork() const;

    /// Sizes and fills `output`.
    std::function<bool(Workspace&)> forwardFunction;
    /// Where set, a forward kernel that writes into a matrix of its own what `output` with a row, where given, added to
    /// each of its rows would hold, rectified by a `Relu` where asked. The row has one row and the output's columns,
    /// which do not change from run to run.
    std::function<bool(FloatMatrix& out, const FloatMatrix* row, bool rectifies, Workspace&)> joinedForward;
    /// Given the gradient of `output`, which has its shape, sends those of the wanted inputs, of which there is at
    /// least one. Empty when all are zero.
    std::function<bool(const FloatMatrix&, InputGradients&, Workspace&)> gradientFunction;
    /// Where set, a gradient kernel that sends its input, the output of a `Relu`, what the `Relu`'s gradient kernel
    /// would send on from there.
    std::function<bool(const FloatMatrix&, InputGradients&, Workspace&)> rectifiedGradientFunction;
    /// Where set, `gradientFunction` of what a maximum pool of a `Relu` of the output would send the output, given the
    /// pool's, with a matrix of the output's size to spread that into where the kernel needs it whole.
    std::function<bool(const Operations::PooledGradient&, FloatMatrix& spread, InputGradients&, Workspace&)>
        pooledGradientFunction;
    /// The work for each element of the larger operand.
    double workPerElement = 1;
    /// Whether its gradient kernel reads the incoming gradient through `Broadcast`, so that a row or a column of it
    /// gives what its repetition would.
    bool readsGradientRepeated = false;
    /// Whether what it sends its input is its incoming gradient repeated to the input's shape.
    bool sendsGradientRepeated = false;
    /// Whether it sums each column of its input, as a sum along the rows does.
    bool sumsColumns = false;
    /// Where set, its element-wise kernel, which may also map a matrix in place.
    bool (*mapsInPlace)(FloatMatrix& out, const FloatMatrix& x) = nullptr;
    /// Where set, `addend` plus the gradient that it sends its one input, for `InputGradients::Defer`.
    bool (*addGradient)(FloatMatrix& out, const FloatMatrix& addend, const FloatMatrix& grad,
                        const FloatMatrix& x) = nullptr;
    /// Whether each row of its output depends on the same row of its inputs alone (of a product, on the left factor's
    /// row), and its kernel computes just the rows of `ShareOut::RowWindow`.
    bool keepsToRows = false;
    /// Where pooling found its maxima.
    FloatMatrix auxiliary;
    /// Of a maximum pool, the size of its input; all zeros elsewhere.
    Operations::ImageSize maxPoolInput{};

private:
    bool CopyInputMatrix();
    bool SumGradients(std::span<const Connection> sources, bool takesRepeated, Workspace& workspace);

    InputGradients inputGradients_;
    /// `gradient`, a lone consumer's matrix, or null for zeros that nobody asked for.
    const FloatMatrix* totalGradient_ = nullptr;
    /// Where it leaves its spread (`BackwardStep::leavesSpread`): the incoming gradient of this pass, or null for none.
    const FloatMatrix* leftSpread_ = nullptr;
    bool hasRun_ = false;
    /// Once its result has been asked for: an input then copies the caller's matrix in every pass, and a product
    /// computes its values in every pass.
    bool keepsCopy_ = false;
    bool isDeferred_ = false;
};

}  // namespace Brackenwold::Engine::Eigen

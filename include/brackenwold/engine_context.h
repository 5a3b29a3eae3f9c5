#pragma once

// The compute context as the library's nodes, losses and trainers use it, for a host that writes nodes of its own.
// A node records its operations with the context's creators, by integer id, when it is first needed; the context then
// runs and differentiates them.

#include <initializer_list>
#include <vector>

#include "brackenwold/context.h"
#include "brackenwold/engine_matrix.h"
#include "brackenwold/export.h"
#include "brackenwold/object.h"
#include "brackenwold/training_info.h"

namespace Brackenwold {

class MatrixWrapper;

/// The id of no operation, and the result of a creator that failed.
inline constexpr int kNoOperation = -1;

/// A graph node as its context sees it. A context keys what it records for a node by `GetObjectId`: a host's own node
/// takes its id from `NewObjectId`. The operations of a node that the library did not make last until the context's
/// `Clear`, since nothing tells the context when such a node is gone.
class BRACKENWOLD_API IOperationSource : public Interface<IOperationSource, IObject> {
public:
    /// Names the node's operations in log lines.
    virtual const char* GetName() const = 0;
    /// Called on the node from which a request starts, once its operations exist and before the pass. A node passes
    /// it on to its inputs.
    virtual void OnPreExecute() = 0;
    /// The id of the node's operation, recorded on first need between `PushNameScope` and `PopNameScope`; a second
    /// call gives the recorded id. A node builds its inputs first, through their `BuildOperations`, and gives
    /// `kNoOperation` when it cannot be built.
    virtual int BuildOperations() = 0;
};

/// A context as graphs and trainers use it: it records operations, runs them and differentiates them. Every context
/// that `CreateContext` makes answers to it, and so does it to `ObjectPtr<IEngineContext>`.
///
/// Like the context, it belongs to one thread at a time. Operations are known by ids that are never reused. They last
/// until `Clear`, or until the graph nodes that they were made for are gone. A matrix that the context hands out is its
/// own: it lasts as long as the operations of its request, and the next pass may overwrite it. Requests log their
/// failures and throw nothing.
class BRACKENWOLD_API IEngineContext : public Interface<IEngineContext, IContext> {
public:
    using MatrixList = std::vector<const FloatMatrix*>;

    /// Forgets every operation. Graph nodes build theirs again, under new ids, on their next request.
    virtual void Clear() = 0;

    /// Runs the operations and lists their outputs in the order of `ids`. False, with an empty list, on failure.
    virtual bool ExecuteGraph(const std::vector<int>& ids, MatrixList& results) = 0;
    /// The operation's output, or a 0 x 0 matrix on failure.
    virtual const FloatMatrix& ExecuteGraph(int id) = 0;
    /// Builds the node if need be and calls its `OnPreExecute` first.
    virtual const FloatMatrix& ExecuteGraph(IOperationSource* node) = 0;

    /// Runs forward and backward, and lists the gradient of the sum of the root's elements with respect to each of
    /// `targets`. False, with an empty list, on failure. After success, `GetExecutionResult` has what the forward pass
    /// gave for the root and for the operations under it. The second argument is not read; pass 0.
    virtual bool ExecuteGraphBackwards(int rootId, int, const std::vector<int>& targets, MatrixList& gradients) = 0;
    virtual bool ExecuteGraphBackwards(IOperationSource* root, int, const std::vector<int>& targets,
                                       MatrixList& gradients) = 0;

    /// Infers the output's shape without computing it; 0 x 0 when there is no such operation.
    virtual void ExecuteShape(int id, MatrixShape& shape) = 0;
    virtual void ExecuteShape(IOperationSource* node, MatrixShape& shape) = 0;

    /// The output as the last pass left it; 0 x 0 before the first. Nothing runs, but the node is built if need be.
    virtual const FloatMatrix& GetExecutionResult(int id) = 0;
    virtual const FloatMatrix& GetExecutionResult(IOperationSource* node) = 0;

    /// `kNoOperation` when the node has not been built.
    virtual int GetOperationId(IOperationSource* node) = 0;

    /// One optimizer step, counted from 1, on the matrices that `weightIds` were made from. The lists run in parallel,
    /// and a weight's gradient and moments have its shape.
    virtual void ApplyAdam(int step, const std::vector<int>& weightIds, const MatrixList& gradients,
                           std::vector<FloatMatrix>& m, std::vector<FloatMatrix>& v,
                           const GradientDescentTrainingInfo& info) = 0;
    virtual void ApplyAdaMax(int step, const std::vector<int>& weightIds, const MatrixList& gradients,
                             std::vector<FloatMatrix>& m, std::vector<FloatMatrix>& u,
                             const GradientDescentTrainingInfo& info) = 0;

    /// Operations made until the matching `PopNameScope` take the node's name and are freed some time after it.
    /// Gives `GetOperationId(node)`.
    virtual int PushNameScope(IOperationSource* node) = 0;
    /// Also records `id` as the node's operation.
    virtual void PopNameScope(IOperationSource* node, int id) = 0;

    /// For the library's own nodes: has the context `Detach` a view of its results before it frees them, so that a
    /// host's handle stays safe. No reference is taken: the view's owner removes it before letting go of it.
    virtual void AddResultView(MatrixWrapper* view) = 0;
    virtual void RemoveResultView(MatrixWrapper* view) = 0;

    // Each creator gives the id of the operation that holds its result, or `kNoOperation` when an input id names
    // none. Shapes are checked when the operations run.

    /// A 1 x 1 constant.
    virtual int MakeInput(float value) = 0;
    /// Reads the caller's matrix in every pass, so it must live for as long as its consumers are run. One matrix has
    /// one id.
    virtual int MakeInput(FloatMatrix* matrix) = 0;

    /// Either operand may be 1 x 1 or a single row.
    virtual int Add(int a, int b) = 0;
    virtual int AddN(const std::vector<int>& ids) = 0;
    /// On the CPU the shapes must be equal.
    virtual int Subtract(int a, int b) = 0;
    /// Element by element. Either operand may be 1 x 1, a single row or a single column.
    virtual int Multiply(int a, int b) = 0;
    virtual int Divide(int a, int b) = 0;
    virtual int MatMul(int a, int b) = 0;
    virtual int Negate(int a) = 0;
    virtual int Abs(int a) = 0;
    /// Either operand may be 1 x 1. At a tie the gradient goes to `a`.
    virtual int Minimum(int a, int b) = 0;
    virtual int Maximum(int a, int b) = 0;
    virtual int Square(int a) = 0;
    virtual int Sqrt(int a) = 0;
    /// The argument is limited to [-85, 85].
    virtual int Exp(int a) = 0;
    virtual int Log(int a) = 0;
    /// Of each row.
    virtual int LogSoftmax(int a) = 0;
    virtual int Pow(int a, float power) = 0;
    /// Turns each row of `vector` (n x 2) counter-clockwise by its row of `rotation` (n x 1), in radians.
    virtual int Rotate2D(int vector, int rotation) = 0;
    /// The Euclidean length of each row.
    virtual int Length(int a) = 0;

    /// `None` gives `input` itself.
    virtual int Function(ActivationType type, int input) = 0;
    /// The filter of output channel k and input channel c is `filters[k * InputChannels + c]`.
    virtual int Conv2D(int input, const std::vector<int>& filters, const Conv2DInfo& info,
                       const Conv2DPadding& padding) = 0;
    /// Halves the width and height of `input`'s images, rounding up.
    virtual int Pool(PoolType type, int input, int width, int height, int channels) = 0;
    /// Doubles the width and height of `input`'s images, placing maxima where the operation `pool` found them.
    virtual int Unpool(PoolType type, int input, int pool, int width, int height, int channels) = 0;
    /// Along each axis in turn: 0 leaves one row, any other one column.
    virtual int ReduceMean(int input, std::initializer_list<int> axes) = 0;
    virtual int ReduceSum(int input, std::initializer_list<int> axes) = 0;
    /// Adds columns and rows of zeros.
    virtual int Pad(int input, int left, int right, int top, int bottom) = 0;
    /// Repeats a single row of `source` until it has as many as `rowsFrom`.
    virtual int ExpandRows(int rowsFrom, int source) = 0;
    /// One value for each row.
    virtual int SoftmaxCrossEntropy(int logits, int targets) = 0;
    /// Side by side.
    virtual int Concat(const std::vector<int>& inputs) = 0;
    virtual int Extract(int input, int columnStart, int columnCount) = 0;
    /// The chosen index for each column (axis 0) or each row. Its gradient is zero, except on the GPU.
    virtual int Choice(ChoiceType type, int input, int axis) = 0;
    /// A draw for each element, whose variance is softplus(`variance`). Its gradients are zero, except on the GPU.
    virtual int Normal(int mean, int variance) = 0;
    /// Without spans, whole rows.
    virtual int Normalize(int input, const std::vector<NormalizeNodeColumnSpan>& spans, bool allowSmallLengths) = 0;
    /// Takes each row from the one of `inputs` that the same row of `selector` chooses.
    virtual int Multiplexer(int selector, const std::vector<int>& inputs, ChoiceType selectionMethod) = 0;
    virtual int StopGradient(int input) = 0;
};

}  // namespace Brackenwold

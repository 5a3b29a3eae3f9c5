/*
 * Records operations as nodes of a graph and later runs the parts of that graph a caller asks for.
 * A recording call such as `Add` goes through `Record`, which creates a node, stores a rule for
 * its shape and lets a back-end hook bind the computation; the caller gets back an integer id. An
 * execution request checks its ids, gets an execution graph through the cache and hands it to
 * `RunForward`, `RunForwardBackward` or `RunShapePass`. A request by source first builds the
 * source's operations if it has no id yet, and nodes created meanwhile are attributed to the
 * innermost open name scope. Execution graphs are built from the recorded nodes, so removing nodes
 * means dropping the graphs that name them.
 */
#pragma once

#include <algorithm>
#include <span>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/exception_barrier.h"
#include "core/matrix_wrapper.h"
#include "core/object.h"
#include "core/report.h"
#include "core/scope_guard.h"
#include "engine/engine_context.h"
#include "engine/execution_graph_cache.h"
#include "engine/float_mode.h"
#include "engine/index_range.h"
#include "engine/operation_graph.h"
#include "engine/optimizers.h"
#include "engine/shape_rules.h"

namespace Brackenwold::Engine {

/// The half of a context that knows nothing of devices. A back end supplies `Node`, derived from
/// `OperationGraphNode<Node>`, a default-constructible `ExecutionGraph`, and the hooks.
template <class Node, class ExecutionGraph>
class ContextBase : public Implements<ContextBase<Node, ExecutionGraph>, Object, IEngineContext> {
public:
    using MatrixList = IEngineContext::MatrixList;

    // The qualified call runs this class's own `Clear`: the derived back end is already destroyed
    // here, so whatever its override would release has to go in its own destructor.
    ~ContextBase() override { ContextBase::Clear(); }

    // Detaches the registered views first, while the nodes and their matrices still exist. The
    // views stay registered, so `RemoveResultView` remains the owner's duty after a clear.
    void Clear() override {
        for (MatrixWrapper* view : resultViews_) {
            view->Detach();
        }
        // The graphs were built from the nodes in `operations_`, so they go before the nodes do.
        executionGraphs_.Clear();
        operations_.Clear();
    }

    // Runs one forward pass for all the ids together, then lists pointers to the nodes' outputs in
    // the order of `ids`. Nothing is copied, so the pointers show whatever a later pass writes
    // there. `results` stays empty when an id is unknown or the pass fails.
    bool ExecuteGraph(const std::vector<int>& ids, MatrixList& results) override {
        results.clear();
        const auto run = [&] {
            if (AllExist(ids)) {
                return Forward(ids) && List(ids, &Node::GetOutput, results);
            }
            // No execution graph may name an unknown id, which a later operation could take.
            std::vector<int> known = ids;
            // With ids {3, 99} and no operation 99, the pass still runs for {3}, and the call then
            // returns false.
            std::erase_if(known, [&](int id) { return !operations_.GetNode(id); });
            // A failed pass has already made its report, so the invalid id is reported only after
            // one that succeeds.
            if (Forward(known)) {
                ReportError<ContextBase>("ExecuteGraph") << "Invalid operation id";
            }
            return false;
        };
        return Guard(run);
    }

    // An unknown id and a failed pass both give the shared empty matrix, so the caller gets a
    // valid reference either way and has to tell failure by its being empty.
    const FloatMatrix& ExecuteGraph(int id) override {
        Node* node = operations_.GetNode(id);
        if (!node) {
            ReportError<ContextBase>() << "Invalid operation id";
            return emptyResult_;
        }
        // The span covers the parameter itself, which saves a vector for a single root but is
        // valid only during this call.
        return Guard([&] { return Forward({&id, 1}); }) ? node->GetOutput() : emptyResult_;
    }

    // The operations are built before `OnPreExecute` runs, and that runs before the pass, on every
    // call and not just the first one.
    const FloatMatrix& ExecuteGraph(IOperationSource* source) override {
        const int id = FindOrBuild(source);
        if (id == kNoOperation) {
            ReportError<ContextBase>() << "Graph could not be built";
            return emptyResult_;
        }
        // The qualified name picks this class's overload by id, even where a back end overrides
        // it.
        return PreExecute(source) ? ContextBase::ExecuteGraph(id) : emptyResult_;
    }

    // Differentiates the root with respect to `targets` and lists the gradients in the same order.
    // Unlike the forward call, it runs nothing at all when the root or one target is unknown. The
    // unnamed integer is ignored.
    bool ExecuteGraphBackwards(int rootId, int, const std::vector<int>& targets, MatrixList& gradients) override {
        gradients.clear();
        if (!operations_.GetNode(rootId) || !AllExist(targets)) {
            ReportError<ContextBase>() << "Node not found";
            return false;
        }
        return Guard([&] {
            // The gradients are listed only after the pass succeeds, so a failure leaves the
            // cleared list empty.
            return RunForwardBackward(GetExecutionGraph({&rootId, 1}, targets, true), targets) &&
                   List(targets, &Node::GetGradient, gradients);
        });
    }

    bool ExecuteGraphBackwards(IOperationSource* root, int, const std::vector<int>& targets,
                               MatrixList& gradients) override {
        gradients.clear();
        const int id = FindOrBuild(root);
        // A source without an operation skips `OnPreExecute` and goes on with `kNoOperation`,
        // which leaves the report to the overload by id.
        return (id == kNoOperation || PreExecute(root)) &&
               ContextBase::ExecuteGraphBackwards(id, 0, targets, gradients);
    }

    // Computes the shape without running the kernels of a forward pass. `shape` is reset first, so
    // an unknown id gives a default shape and no report.
    void ExecuteShape(int id, MatrixShape& shape) final {
        shape = {};
        if (const Node* node = operations_.GetNode(id)) {
            // The empty target list sets this request apart from a forward one for the same id,
            // which passes its root as the target too.
            Guard([&] { RunShapePass(GetExecutionGraph({&id, 1}, {}, false)); });
            shape = node->shape;
        }
    }

    // Builds the source's operations when needed but, unlike the execution calls, does not call
    // `OnPreExecute`.
    void ExecuteShape(IOperationSource* source, MatrixShape& shape) final { ExecuteShape(FindOrBuild(source), shape); }

    // Runs nothing: it returns what the node's output holds at the moment, so the caller must have
    // executed the graph before.
    const FloatMatrix& GetExecutionResult(int id) final {
        Node* node = operations_.GetNode(id);
        if (!node) {
            ReportError<ContextBase>() << "Invalid operation id";
        }
        return node ? node->GetOutput() : emptyResult_;
    }

    // May build the source's operations, yet starts no pass, so a source built just now has no
    // computed result.
    const FloatMatrix& GetExecutionResult(IOperationSource* source) final {
        Node* node = operations_.GetNode(FindOrBuild(source));
        return node ? node->GetOutput() : emptyResult_;
    }

    // Only looks the id up. A source that was not built gives `kNoOperation` and stays unbuilt.
    int GetOperationId(IOperationSource* source) final { return operations_.FindOperation(source); }

    void ApplyAdam(int step, const std::vector<int>& weightIds, const MatrixList& gradients,
                   std::vector<FloatMatrix>& m, std::vector<FloatMatrix>& v,
                   const GradientDescentTrainingInfo& info) final {
        Apply<AdamStep>(step, info, weightIds, gradients, m, v);
    }

    // Shares its checks and its division of work with `ApplyAdam`. Only the step type differs, and
    // `u` takes the place of `v`.
    void ApplyAdaMax(int step, const std::vector<int>& weightIds, const MatrixList& gradients,
                     std::vector<FloatMatrix>& m, std::vector<FloatMatrix>& u,
                     const GradientDescentTrainingInfo& info) final {
        Apply<AdaMaxStep>(step, info, weightIds, gradients, m, u);
    }

    // Opens a scope, so that nodes created until the matching `PopNameScope` are attributed to
    // `source`. It returns the id the source already has, or `kNoOperation`; the scope is pushed
    // in both cases, so a pop is due in both.
    int PushNameScope(IOperationSource* source) final {
        operations_.NoteSource(source);
        // The callback drops the cached graphs that name a doomed operation; one left behind would
        // refer to a node that is gone.
        operations_.CollectAbandoned([&](const auto& isDoomed) { executionGraphs_.EraseNaming(isDoomed); });
        nameScopes_.push_back(source);
        return operations_.FindOperation(source);
    }

    // Closes the innermost scope and makes `id` the source's operation. It does not compare
    // `source` with the scope it pops, so pushes and pops must nest exactly, and a scope must be
    // open.
    void PopNameScope(IOperationSource* source, int id) final {
        nameScopes_.pop_back();
        operations_.SetOperation(source, id);
    }

    // Views are not owned here. A view has to be removed before it is destroyed, because `Clear`
    // calls `Detach` on each one still registered.
    void AddResultView(MatrixWrapper* view) final { resultViews_.insert(view); }
    void RemoveResultView(MatrixWrapper* view) final { resultViews_.erase(view); }

    // Records a 1 x 1 input whose value is fixed when it is bound. It does not look for an input
    // to share, as the matrix overload does.
    int MakeInput(float value) final {
        Node* node = CreateNode(OperationType::Input, {}, [](Node& n) { n.shape = {1, 1}; });
        if (!node) {
            return kNoOperation;
        }
        MakeInput(node, value);
        return node->id;
    }

    // The node keeps the pointer and copies nothing, so the matrix must outlive its use in the
    // graph. Null is reported and records no node.
    int MakeInput(FloatMatrix* matrix) final {
        if (!matrix) {
            ReportError<ContextBase>() << "Invalid input matrix!";
            return kNoOperation;
        }
        // A matrix that already has an input node gives that node's id, so that its consumers meet
        // at one node instead of several reading the same storage.
        if (const int id = operations_.ShareMatrixInput(matrix, NodeBeingBuilt()); id != kNoOperation) {
            return id;
        }
        // The rule dereferences `inputMatrix`, which is assigned only below. This works because
        // `CreateNode` stores the rule without running it.
        Node* node = CreateNode(OperationType::Input, {}, [](Node& n) { n.shape = n.inputMatrix->Shape(); });
        if (!node) {
            return kNoOperation;
        }
        node->inputMatrix = matrix;
        MakeInput(node, matrix);
        operations_.SetMatrixInput(matrix, node->id);
        return node->id;
    }

    // The recording method and the hook share a name. `Record` expects a member taking `Node*`
    // first, and this selects the hook from the overloads of `&ContextBase::Add`. The same holds
    // for the methods below.
    int Add(int a, int b) final { return Record(OperationType::Add, {a, b}, LargerShape, &ContextBase::Add); }
    int Subtract(int a, int b) final {
        return Record(OperationType::Subtract, {a, b}, LargerShape, &ContextBase::Subtract);
    }
    int Multiply(int a, int b) final {
        return Record(OperationType::Multiply, {a, b}, LargerShape, &ContextBase::Multiply);
    }
    int Divide(int a, int b) final { return Record(OperationType::Divide, {a, b}, LargerShape, &ContextBase::Divide); }
    int Minimum(int a, int b) final {
        return Record(OperationType::Minimum, {a, b}, LargerShape, &ContextBase::Minimum);
    }
    int Maximum(int a, int b) final {
        return Record(OperationType::Maximum, {a, b}, LargerShape, &ContextBase::Maximum);
    }
    int Normal(int a, int b) final { return Record(OperationType::Normal, {a, b}, LargerShape, &ContextBase::Normal); }
    // The result takes the shape of `a` alone, whereas the operations above take the larger of
    // both shapes.
    int Rotate2D(int a, int b) final {
        return Record(OperationType::Rotate2D, {a, b}, CopyShape, &ContextBase::Rotate2D);
    }

    int Negate(int a) final { return Record(OperationType::Negate, {a}, CopyShape, &ContextBase::Negate); }
    int Abs(int a) final { return Record(OperationType::Abs, {a}, CopyShape, &ContextBase::Abs); }
    int Square(int a) final { return Record(OperationType::Square, {a}, CopyShape, &ContextBase::Square); }
    int Sqrt(int a) final { return Record(OperationType::Sqrt, {a}, CopyShape, &ContextBase::Sqrt); }
    int Exp(int a) final { return Record(OperationType::Exp, {a}, CopyShape, &ContextBase::Exp); }
    int Log(int a) final { return Record(OperationType::Log, {a}, CopyShape, &ContextBase::Log); }
    int LogSoftmax(int a) final { return Record(OperationType::LogSoftmax, {a}, CopyShape, &ContextBase::LogSoftmax); }
    int StopGradient(int a) final {
        return Record(OperationType::StopGradient, {a}, CopyShape, &ContextBase::StopGradient);
    }

    // Chains pairwise sums: {a, b, c} becomes `Add(Add(a, b), c)`, so n ids make n - 1 nodes. A
    // single id is returned as it is, and an empty list gives `kNoOperation` without a report.
    int AddN(const std::vector<int>& ids) final {
        int sum = ids.empty() ? kNoOperation : ids[0];
        for (size_t i = 1; i < ids.size(); ++i) {
            sum = Add(sum, ids[i]);
        }
        return sum;
    }

    int MatMul(int a, int b) final {
        const auto rule = [](Node& n) { ShapeRules::MatMul(n.shape, ShapeOf(n, 0), ShapeOf(n, 1)); };
        return Record(OperationType::MatMul, {a, b}, rule, &ContextBase::MatMul);
    }

    int Pow(int a, float power) final { return Record(OperationType::Pow, {a}, CopyShape, &ContextBase::Pow, power); }

    int Length(int a) final { return Record(OperationType::Length, {a}, ReducedShape(1), &ContextBase::Length); }

    // `None` adds no node and hands back the input's own id. Other activations become the node's
    // operation type, from which a back end can find the kernels.
    int Function(ActivationType type, int input) final {
        if (type == ActivationType::None) {
            return input;
        }
        const OperationType operation = GetOperationType(type);
        if (operation == OperationType::Invalid) {
            ReportError<ContextBase>() << "Invalid function";
            return kNoOperation;
        }
        return Record(operation, {input}, CopyShape, &ContextBase::Function, type);
    }

    // The input takes slot 0 and the filters the slots from 1 on, an order that the back end
    // relies on: input 5 with filters {7, 8} gives {5, 7, 8}. The rule copies `info` and `padding`
    // because it runs after this call has returned.
    int Conv2D(int input, const std::vector<int>& filters, const Conv2DInfo& info, const Conv2DPadding& padding) final {
        const auto rule = [=](Node& n) {
            ShapeRules::Conv2D(n.shape, ShapeOf(n, 0), info.OutputChannels, info, padding);
        };
        return Record(OperationType::Conv2D, Prepend(input, filters), rule, &ContextBase::Conv2D, info, padding);
    }

    int Pool(PoolType type, int input, int width, int height, int channels) final {
        const auto rule = [=](Node& n) { n.shape = ShapeRules::Pooled(ShapeOf(n, 0), width, height, channels); };
        const auto operation = type == PoolType::Max ? OperationType::MaxPool : OperationType::AveragePool;
        return Record(operation, {input}, rule, &ContextBase::Pool, type, width, height, channels);
    }

    // Slot 1 holds the pooling node, from which the back end reads the state left by its forward
    // pass. It is a source of information and not of values to train, so its gradient connection
    // is cut.
    int Unpool(PoolType type, int input, int pool, int width, int height, int channels) final {
        const auto rule = [=](Node& n) { n.shape = ShapeRules::Unpooled(ShapeOf(n, 0), width, height, channels); };
        const auto operation = type == PoolType::Max ? OperationType::MaxUnpool : OperationType::AverageUnpool;
        return WithoutGradientAt(
            1, Record(operation, {input, pool}, rule, &ContextBase::Unpool, type, width, height, channels));
    }

    int ReduceMean(int input, std::initializer_list<int> axes) final {
        return Reduce(OperationType::ReduceMean, input, axes, &ContextBase::ReduceMean);
    }

    int ReduceSum(int input, std::initializer_list<int> axes) final {
        return Reduce(OperationType::ReduceSum, input, axes, &ContextBase::ReduceSum);
    }

    int Pad(int input, int left, int right, int top, int bottom) final {
        const auto rule = [=](Node& n) { ShapeRules::Pad(n.shape, ShapeOf(n, 0), left, right, top, bottom); };
        return Record(OperationType::Pad, {input}, rule, &ContextBase::Pad, left, right, top, bottom);
    }

    // The gradient connection of slot 0, `rowsFrom`, is cut, so a backward pass goes on through
    // `source` only.
    int ExpandRows(int rowsFrom, int source) final {
        const auto rule = [](Node& n) { ShapeRules::Expand(n.shape, ShapeOf(n, 0), ShapeOf(n, 1), 0); };
        return WithoutGradientAt(0,
                                 Record(OperationType::ExpandRows, {rowsFrom, source}, rule, &ContextBase::ExpandRows));
    }

    // Composed of recorded operations, so it needs no hook and no gradient of its own. For one row
    // with targets {0, 1} and softmax probabilities {0.25, 0.75}, the logarithms are about {-1.39,
    // -0.29}, the products {0, -0.29}, their sum -0.29 and the result 0.29.
    int SoftmaxCrossEntropy(int logits, int targets) final {
        return Negate(ReduceSum(Multiply(LogSoftmax(logits), targets), {1}));
    }

    int Concat(const std::vector<int>& inputs) final {
        const auto rule = [](Node& n) { ShapeRules::Concat(n.shape, ShapesFrom(n, 0), 1); };
        return HasInputs(inputs) ? Record(OperationType::Concat, inputs, rule, &ContextBase::Concat) : kNoOperation;
    }

    // The shape depends on the column count alone; `columnStart` matters only to the back end.
    int Extract(int input, int columnStart, int columnCount) final {
        const auto rule = [=](Node& n) { ShapeRules::Extract(n.shape, ShapeOf(n, 0), columnCount); };
        return Record(OperationType::Extract, {input}, rule, &ContextBase::Extract, columnStart, columnCount);
    }

    // Types other than `Random` are recorded as `MaxChoice`. The two kinds have separate shape
    // rules, so the branch decides the result's shape as well as its operation.
    int Choice(ChoiceType type, int input, int axis) final {
        if (type != ChoiceType::Random) {
            return Record(OperationType::MaxChoice, {input}, ReducedShape(axis), &ContextBase::Choice, type, axis);
        }
        const auto rule = [=](Node& n) { ShapeRules::RandomChoice(n.shape, ShapeOf(n, 0), axis); };
        return Record(OperationType::RandomChoice, {input}, rule, &ContextBase::Choice, type, axis);
    }

    int Normalize(int input, const std::vector<NormalizeNodeColumnSpan>& spans, bool allowSmallLengths) final {
        const auto operation = allowSmallLengths ? OperationType::NormalizeAllowSmallLengths : OperationType::Normalize;
        return Record(operation, {input}, CopyShape, &ContextBase::Normalize, spans, allowSmallLengths);
    }

    int Multiplexer(int selector, const std::vector<int>& inputs, ChoiceType selectionMethod) final {
        // Checked before the selector is prepended, since the combined list is never empty.
        if (!HasInputs(inputs)) {
            return kNoOperation;
        }
        const auto rule = [](Node& n) { ShapeRules::Multiplexer(n.shape, ShapeOf(n, 0), ShapesFrom(n, 1)); };
        return Record(OperationType::Multiplexer, Prepend(selector, inputs), rule, &ContextBase::Multiplexer,
                      selectionMethod);
    }

protected:
    ContextBase() = default;

    OperationGraph<Node>& GetOperations() { return operations_; }

    /// Leaves the roots' values where their `GetOutput` finds them. False, after a report, when anything fails.
    virtual bool RunForward(ExecutionGraph& graph) = 0;
    /// Also leaves the targets' gradients where their `GetGradient` finds them.
    virtual bool RunForwardBackward(ExecutionGraph& graph, const std::vector<int>& targets) = 0;
    // Brings the `shape` of the graph's nodes up to date, where `ExecuteShape` reads it.
    virtual void RunShapePass(ExecutionGraph& graph) = 0;
    /// Updates the `count` floats of a weight's storage, in ranges that the back end may share out: `range.Run` from
    /// `begin` to `end` floats, both whole numbers of vectors.
    virtual void ShareUpdate(int64_t count, const IIndexRange& range) { range.Run(0, count); }
    /// Updates `count` weights, one after another with `ShareUpdate`: `updates.Run(0, count)`. A back end may keep its
    /// workers ready for the large weights among many small ones.
    virtual void RunUpdates(int64_t count, const IIndexRange& updates) { updates.Run(0, count); }

    // Each binds the computation of a new node, whose inputs are connected.
    virtual void MakeInput(Node* node, float value) = 0;
    // `node->inputMatrix` already points to `matrix` when this is called.
    virtual void MakeInput(Node* node, FloatMatrix* matrix) = 0;
    virtual void Add(Node* node) = 0;
    virtual void Subtract(Node* node) = 0;
    virtual void Multiply(Node* node) = 0;
    virtual void Divide(Node* node) = 0;
    virtual void MatMul(Node* node) = 0;
    virtual void Negate(Node* node) = 0;
    virtual void Abs(Node* node) = 0;
    virtual void Minimum(Node* node) = 0;
    virtual void Maximum(Node* node) = 0;
    virtual void Square(Node* node) = 0;
    virtual void Sqrt(Node* node) = 0;
    virtual void Exp(Node* node) = 0;
    virtual void Log(Node* node) = 0;
    virtual void LogSoftmax(Node* node) = 0;
    virtual void Pow(Node* node, float power) = 0;
    virtual void Rotate2D(Node* node) = 0;
    virtual void Length(Node* node) = 0;
    virtual void Function(Node* node, ActivationType type) = 0;
    virtual void Conv2D(Node* node, const Conv2DInfo& info, const Conv2DPadding& padding) = 0;
    virtual void Pool(Node* node, PoolType type, int width, int height, int channels) = 0;
    virtual void Unpool(Node* node, PoolType type, int width, int height, int channels) = 0;
    virtual void ReduceMean(Node* node, int axis) = 0;
    virtual void ReduceSum(Node* node, int axis) = 0;
    virtual void Pad(Node* node, int left, int right, int top, int bottom) = 0;
    virtual void ExpandRows(Node* node) = 0;
    virtual void Concat(Node* node) = 0;
    virtual void Extract(Node* node, int columnStart, int columnCount) = 0;
    virtual void Choice(Node* node, ChoiceType type, int axis) = 0;
    virtual void Normal(Node* node) = 0;
    virtual void Normalize(Node* node, const std::vector<NormalizeNodeColumnSpan>& spans, bool allowSmallLengths) = 0;
    virtual void Multiplexer(Node* node, ChoiceType selectionMethod) = 0;
    virtual void StopGradient(Node* node) = 0;

    /// Fills an empty graph. Every id names an operation. A forward request has its roots as its targets, and a
    /// request for a shape has none.
    virtual void BuildExecutionGraph(ExecutionGraph& graph, const std::vector<int>& roots,
                                     const std::vector<int>& targets, bool backward) = 0;

private:
    // Returns the source's id, building its operations on first use. The id is stored after the
    // build, so the next request finds it and does not build again. A build that ends in an
    // exception gives `kNoOperation`.
    int FindOrBuild(IOperationSource* source, SourceLocation where = {}) {
        if (const int id = operations_.FindOperation(source); id != kNoOperation) {
            return id;
        }
        // An exception in `BuildOperations` can skip the pops of nested scopes. Cutting the list
        // back to its depth on entry, say from 4 to 1, keeps later nodes from being attributed to
        // a source whose build has ended.
        const ScopeGuard closeScopes([this, depth = nameScopes_.size()] { nameScopes_.resize(depth); });
        const auto build = [&] {
            const int id = source->BuildOperations();
            operations_.SetOperation(source, id);
            return id;
        };
        return GuardOr(kNoOperation, build, where);
    }

    static bool PreExecute(IOperationSource* source, SourceLocation where = {}) {
        // The comma turns a completed call into true, which leaves false for one that did not
        // complete.
        return Guard([&] { return source->OnPreExecute(), true; }, where);
    }

    // True for an empty list, so a request without ids still goes on to its pass.
    bool AllExist(const std::vector<int>& ids) const {
        return std::all_of(ids.begin(), ids.end(), [&](int id) { return operations_.GetNode(id); });
    }

    ExecutionGraph& GetExecutionGraph(std::span<const int> roots, std::span<const int> targets, bool backward) {
        // The hook gets vectors copied from the spans, which may refer to a caller's local
        // variable, as in `ExecuteGraph(int)`.
        return executionGraphs_.Get(roots, targets, backward, [&](ExecutionGraph& graph) {
            BuildExecutionGraph(graph, {roots.begin(), roots.end()}, {targets.begin(), targets.end()}, backward);
        });
    }

    bool Forward(std::span<const int> ids) { return RunForward(GetExecutionGraph(ids, ids, false)); }

    // Appends the matrix that `get` returns for each id, output or gradient. Ids are not checked
    // for null here, so callers must have done so. It returns true so that it can end a chain of
    // conditions.
    template <class Getter>
    bool List(const std::vector<int>& ids, Getter get, MatrixList& matrices) {
        matrices.reserve(ids.size());
        for (const int id : ids) {
            matrices.push_back(&(operations_.GetNode(id)->*get)());
        }
        return true;
    }

    // Index i names the same weight in all four lists. The counts are checked before anything
    // changes, but shapes are checked weight by weight, so the weights before a mismatch have
    // already been updated.
    template <class Step>
    void Apply(int stepCount, const GradientDescentTrainingInfo& info, const std::vector<int>& weightIds,
               const MatrixList& gradients, std::vector<FloatMatrix>& first, std::vector<FloatMatrix>& second) {
        // The default argument `__builtin_LINE()` takes the line of the call, so each report
        // points to its own check.
        const auto agree = [](auto a, auto b, const char* left, const char* right, const char* what,
                              int line = __builtin_LINE()) {
            if (a != b) {
                ReportError<ContextBase>({Step::kTag, line}) << left << " / " << right << ' ' << what << " mismatch";
            }
            return a == b;
        };
        if (!agree(weightIds.size(), gradients.size(), "Weight", "gradient", "count") ||
            !agree(weightIds.size(), first.size(), "Weight", "M", "count") ||
            !agree(weightIds.size(), second.size(), "Weight", Step::kSecondMoment, "count")) {
            return;
        }
        const ScopedFloatMode mode;
        const Step step(stepCount, info);
        const auto updateAll = [&](int64_t from, int64_t to) {
            for (auto i = static_cast<size_t>(from); i < static_cast<size_t>(to); ++i) {
                const MatrixShape shape = gradients[i]->Shape();
                if (!agree(shape, first[i].Shape(), "Gradient", "M", "shape") ||
                    !agree(shape, second[i].Shape(), "Gradient", Step::kSecondMoment, "shape")) {
                    return;
                }
                const Node* node = operations_.GetNode(weightIds[i]);
                // A weight without a usable node is skipped with a warning and the loop goes on,
                // whereas a shape mismatch ends it.
                if (!node || !node->inputMatrix) {
                    ReportWarning<ContextBase>(Step::kTag)
                        << (node ? "Node is not a source tensor" : "No node for weight");
                    continue;
                }
                if (!agree(shape, node->inputMatrix->Shape(), "Gradient", "weight", "shape")) {
                    return;
                }
                // This captures the loop's locals by reference, so `ShareUpdate` must not return
                // before all its parts have run.
                const auto update = [&](int64_t begin, int64_t end) {
                    step.Update(*node->inputMatrix, *gradients[i], first[i], second[i], begin, end);
                };
                const IndexRange range(update);
                // The count includes the padding of each column: 10 rows padded to 16, with 3
                // columns, make 48 floats and not 30. Widening before the multiplication keeps
                // large weights from overflowing an `int`.
                ShareUpdate(int64_t{node->inputMatrix->PaddedRows()} * node->inputMatrix->Columns(), range);
            }
        };
        RunUpdates(static_cast<int64_t>(weightIds.size()), IndexRange(updateAll));
    }

    // Null outside any scope. With A pushed and then B, new nodes belong to B until it is popped.
    IOperationSource* NodeBeingBuilt() const { return nameScopes_.empty() ? nullptr : nameScopes_.back(); }

    // Stores a copy of `rule` without running it. The stored closure holds the node's address, so
    // a node must not move in memory once created. Gives null when the graph creates no node.
    template <class Rule>
    Node* CreateNode(OperationType type, const std::vector<int>& inputs, Rule rule) {
        Node* node = operations_.CreateNode(NodeBeingBuilt(), type, inputs);
        if (node) {
            node->shapeFunction = [node, rule] { rule(*node); };
        }
        return node;
    }

    /// Makes an operation whose shape is set by `rule(node)`, and has the back end bind it.
    template <class Rule, class... Parameters>
    int Record(OperationType type, const std::vector<int>& inputs, Rule rule,
               void (ContextBase::*bind)(Node*, Parameters...), std::type_identity_t<Parameters>... parameters) {
        Node* node = CreateNode(type, inputs, rule);
        // No hook is called without a node, and the failure reaches the caller as `kNoOperation`.
        if (!node) {
            return kNoOperation;
        }
        (this->*bind)(node, parameters...);
        return node->id;
    }

    // Records one node for each axis, each reading the one before: {0, 1} reduces axis 0 and then
    // axis 1 of that result, and the last id is returned. Without axes the input's own id comes
    // back. The loop stops at a failure, so that a missing operation is not used as an input.
    int Reduce(OperationType type, int input, std::initializer_list<int> axes, void (ContextBase::*bind)(Node*, int)) {
        for (const int axis : axes) {
            input = Record(type, {input}, ReducedShape(axis), bind, axis);
            if (input == kNoOperation) {
                break;
            }
        }
        return input;
    }

    // Returns `id` unchanged. The id of a failed recording names no node, so it passes through
    // without a cut.
    int WithoutGradientAt(int slot, int id) {
        if (Node* node = operations_.GetNode(id)) {
            operations_.BreakGradientConnection(*node, slot);
        }
        return id;
    }

    static bool HasInputs(const std::vector<int>& inputs, SourceLocation where = {}) {
        if (inputs.empty()) {
            ReportError<ContextBase>(where) << "No inputs";
        }
        return !inputs.empty();
    }

    static std::vector<int> Prepend(int first, std::vector<int> ids) {
        ids.insert(ids.begin(), first);
        return ids;
    }

    // Reads the shape last computed for the input, so a shape pass must run the rules of a node's
    // inputs before its own.
    static MatrixShape ShapeOf(const Node& node, size_t slot) { return node.inputs[slot]->shape; }

    // The pointers refer to the input nodes themselves, so the list is meant for use within a rule
    // and not for keeping.
    static ShapeRules::ShapeList ShapesFrom(const Node& node, size_t slot) {
        ShapeRules::ShapeList shapes;
        for (; slot < node.inputs.size(); ++slot) {
            shapes.push_back(&node.inputs[slot]->shape);
        }
        return shapes;
    }

    static void CopyShape(Node& node) { node.shape = ShapeOf(node, 0); }
    static void LargerShape(Node& node) { node.shape = ShapeRules::Larger(ShapeOf(node, 0), ShapeOf(node, 1)); }
    // The returned rule carries `axis` by value, since it runs long after this call.
    static auto ReducedShape(int axis) {
        return [axis](Node& node) { node.shape = ShapeRules::Reduced(ShapeOf(node, 0), axis); };
    }

    OperationGraph<Node> operations_;
    // Each graph depends on nodes in `operations_`, which is why `Clear` and `PushNameScope` drop
    // graphs when nodes go.
    ExecutionGraphCache<ExecutionGraph> executionGraphs_;
    /// The graph nodes that are being built, innermost last.
    std::vector<IOperationSource*> nameScopes_;
    std::unordered_set<MatrixWrapper*> resultViews_;
    // Stands in for a result that does not exist; being const, it cannot be filled through the
    // references handed out.
    const FloatMatrix emptyResult_{};
};

}  // namespace Brackenwold::Engine

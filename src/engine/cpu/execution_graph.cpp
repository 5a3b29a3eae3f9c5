#include "engine/cpu/execution_graph.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <utility>

#include "core/exception_barrier.h"
#include "engine/cpu/kernels/matrix_product.h"
#include "engine/cpu/operations.h"

namespace Brackenwold::Engine::Eigen {
namespace {

/// A smaller layer runs on the calling thread and stops at its first failure.
constexpr size_t kMinJobCount = 3;
/// The work that repays waking one worker: some tens of microseconds.
constexpr double kWorkPerHelper = 120'000;

struct Visit {
    CpuOperationNode* node = nullptr;
    size_t depth = 0;
    /// Input slots that read it.
    size_t consumers = 0;
    /// The forward task that runs it.
    size_t layer = 0;
    size_t task = 0;
    CpuOperationNode::BackwardStep step;

    bool NeedsGradient() const { return step.isTarget || step.wantsAny; }
};

/// The operations under the roots, highest id first, which puts every consumer before its inputs. An operation finds
/// its entry through its walk scratch, so no step looks an id up.
class Visits {
public:
    Visits(const OperationGraph<CpuOperationNode>& operations, const std::vector<int>& roots) : walk_(++walks_) {
        std::vector<CpuOperationNode*> open;
        for (const int id : roots) {
            if (CpuOperationNode* node = operations.GetNode(id); node && Reach(node)) {
                open.push_back(node);
            }
        }
        // Sorted by ids kept beside the nodes, since a sort reads each entry many times and a node may be far from
        // the caches. The visits, which are larger, are made in their final order.
        std::vector<std::pair<int, CpuOperationNode*>> found;
        while (!open.empty()) {
            CpuOperationNode* node = open.back();
            open.pop_back();
            found.emplace_back(node->id, node);
            for (CpuOperationNode* input : node->inputs) {
                if (Reach(input)) {
                    open.push_back(input);
                }
            }
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        list_.resize(found.size());
        for (size_t i = 0; i < found.size(); ++i) {
            list_[i].node = found[i].second;
            found[i].second->walkIndex = i;
        }
        for (const int id : roots) {
            if (const CpuOperationNode* node = operations.GetNode(id)) {
                At(*node).step.isRoot = true;
            }
        }
    }

    bool Contains(const CpuOperationNode& node) const { return node.walk == walk_; }
    Visit& At(const CpuOperationNode& node) { return list_[node.walkIndex]; }
    const Visit& At(const CpuOperationNode& node) const { return list_[node.walkIndex]; }

    auto begin() { return list_.begin(); }
    auto end() { return list_.end(); }
    auto rbegin() { return list_.rbegin(); }
    auto rend() { return list_.rend(); }

private:
    /// False when the walk has been there.
    bool Reach(CpuOperationNode* node) const {
        if (node->walk == walk_) {
            return false;
        }
        node->walk = walk_;
        return true;
    }

    /// Builds may run at once on the threads of different contexts, whose operations are disjoint.
    static inline std::atomic<uint64_t> walks_ = 0;
    const uint64_t walk_;
    std::vector<Visit> list_;
};

/// Finds each operation's depth and its consumers. An input comes later in the list, so each operation is expanded
/// once, when its depth is final.
void FindDepths(Visits& visits) {
    for (Visit& visit : visits) {
        for (CpuOperationNode* input : visit.node->inputs) {
            Visit& below = visits.At(*input);
            below.depth = std::max(below.depth, visit.depth + 1);
            ++below.consumers;
        }
    }
}

/// The operation that `node` can follow in its task: its only input besides caller matrices, which are read in
/// place and so are ready at any time, when nothing else reads it. Null when there is none.
const Visit* FindLoneProducer(const Visits& visits, const CpuOperationNode& node) {
    const CpuOperationNode* computed = nullptr;
    for (const CpuOperationNode* input : node.inputs) {
        if (!input->inputMatrix) {
            if (computed) {
                return nullptr;
            }
            computed = input;
        }
    }
    const Visit* producer = computed ? &visits.At(*computed) : nullptr;
    return producer && producer->consumers == 1 ? producer : nullptr;
}

/// Whether `node` reads the rows of `producer` one by one: as an operand of an element-wise kernel, or as the left
/// factor of a product.
bool ReadsByRows(const CpuOperationNode& node, const CpuOperationNode& producer) {
    return node.type != OperationType::MatMul || node.inputs[0] == &producer;
}

/// Connects the operations through which a gradient can reach a target.
void ConnectGradients(Visits& visits) {
    for (auto entry = visits.rbegin(); entry != visits.rend(); ++entry) {
        Visit& visit = *entry;
        CpuOperationNode* node = visit.node;
        visit.step.wanted.resize(node->inputs.size());
        for (int slot = 0; node->gradientFunction && slot < std::ssize(node->inputs); ++slot) {
            Visit& below = visits.At(*node->inputs[slot]);
            if (slot != node->brokenSlot && below.NeedsGradient()) {
                below.step.sources.push_back({node, slot});
                visit.step.wanted[slot] = true;
                visit.step.wantsAny = true;
            }
        }
    }
}

/// The visit of the input of `visit`'s operation, where the operation wants the input's gradient and is its one source
/// of it, and the input is neither a target nor a root; null otherwise.
Visit* FindLoneGradientInput(Visits& visits, const Visit& visit) {
    if (visit.step.wanted.empty() || !visit.step.wanted[0]) {
        return nullptr;
    }
    Visit& below = visits.At(*visit.node->inputs[0]);
    return below.step.sources.size() == 1 && !below.step.isTarget && !below.step.isRoot ? &below : nullptr;
}

/// Lets an operation that would repeat its gradient to its input's shape send it as it is, where the input's kernel
/// repeats it in the same way and no other consumer adds to it: a sum of squares then never writes the repetition.
void PassRepeatedGradientsOn(Visits& visits) {
    for (Visit& visit : visits) {
        Visit* below = visit.node->sendsGradientRepeated ? FindLoneGradientInput(visits, visit) : nullptr;
        if (below && below->node->readsGradientRepeated) {
            visit.step.passesOn = true;
            below->step.takesRepeated = true;
        }
    }
}

/// Lets a pooling whose input is a `Relu` that it alone sends a gradient to send what the `Relu` would send on, which
/// the `Relu` then passes on as it is: its gradient is never written at the full size.
void RectifyGradientsThroughRelus(Visits& visits) {
    for (Visit& visit : visits) {
        Visit* below = visit.node->rectifiedGradientFunction ? FindLoneGradientInput(visits, visit) : nullptr;
        if (below && below->node->type == OperationType::Relu && below->step.wanted[0] && !below->step.passesOn) {
            visit.step.rectifiesGradient = true;
            below->step.passesOn = true;
        }
    }
}

/// Lets a pooling that sends what a `Relu` under it would send leave that to the `Relu`'s input, where that is the
/// `Relu`'s one source of gradient and can read the pooling's gradient as it goes: a convolution's filters' gradient
/// then reads it a few pixels at a time, and it is never written at its full size.
void LeaveSpreadsToInputs(Visits& visits) {
    for (Visit& visit : visits) {
        Visit* relu = visit.step.rectifiesGradient ? FindLoneGradientInput(visits, visit) : nullptr;
        Visit* below = relu ? FindLoneGradientInput(visits, *relu) : nullptr;
        if (below && below->node->pooledGradientFunction && visit.node->maxPoolInput.width > 0) {
            visit.step.leavesSpread = true;
            below->step.pooledBy = visit.node;
        }
    }
}

/// Lets an operation that can add its input's gradient to another leave it to its input, where the input sums it with
/// others: a weight's penalty then adds its gradient to the weight's others as it computes it.
void DeferGradientsToSums(Visits& visits) {
    for (Visit& visit : visits) {
        const CpuOperationNode& node = *visit.node;
        if (node.addGradient && node.inputs.size() == 1 && visit.step.wanted[0] &&
            visits.At(*node.inputs[0]).step.sources.size() > 1) {
            visit.step.defersGradient = true;
        }
    }
}

/// How many workers the layer can keep busy for long enough, besides the thread that takes its largest task.
template <class Task>
size_t CountHelpers(const std::vector<Task>& tasks) {
    double total = 0;
    double largest = 0;
    size_t working = 0;
    for (const Task& task : tasks) {
        const double work = task.isIdle ? 0 : task.EstimateWork();
        total += work;
        largest = std::max(largest, work);
        working += work > 0;
    }
    return working < 2
               ? 0
               : static_cast<size_t>(std::min((total - largest) / kWorkPerHelper, static_cast<double>(working - 1)));
}

template <class Task, class Spaces>
class LayerJobs final : public IJobs {
public:
    LayerJobs(const std::vector<Task>& tasks, Spaces& spaces, JobManager& jobManager)
        : tasks_(tasks), spaces_(spaces), jobManager_(jobManager) {}

    bool RunJob(size_t index) const override {
        auto& space = spaces_[index];
        const ShareOut::Scope scope(&jobManager_, space.blocks);
        return Guard([&] { return tasks_[index].Run(space.workspace); });
    }

private:
    const std::vector<Task>& tasks_;
    Spaces& spaces_;
    JobManager& jobManager_;
};

/// `spaces` has a space for each task where the layer has at least `kMinJobCount` tasks, counting the inputs that run
/// before the layers.
template <class Task, class Spaces>
bool RunLayer(const std::vector<Task>& tasks, Spaces& spaces, JobManager& jobManager, Workspace& workspace) {
    const bool runsAll = !spaces.empty();
    if (const size_t helpers = runsAll && jobManager.GetWorkerCount() > 0 ? CountHelpers(tasks) : 0) {
        return jobManager.Run(LayerJobs<Task, Spaces>(tasks, spaces, jobManager), tasks.size(), helpers);
    }
    bool succeeded = true;
    for (auto task = tasks.begin(); task != tasks.end() && (succeeded || runsAll); ++task) {
        succeeded &= task->Run(workspace);
    }
    return succeeded;
}

template <class Task, class Spaces>
bool RunLayers(const std::vector<std::vector<Task>>& layers, std::vector<Spaces>& spaces, JobManager& jobManager,
               Workspace& workspace) {
    for (size_t layer = 0; layer < layers.size(); ++layer) {
        if (!RunLayer(layers[layer], spaces[layer], jobManager, workspace)) {
            return false;
        }
    }
    return true;
}

/// The rows of a row window of an operation's output, as they are still in a block of the pass's workspace: the product
/// after it in the pass reads them there rather than in the output, whose columns lie a page apart.
struct CarriedRows {
    const CpuOperationNode* node = nullptr;
    const FloatMatrix* block = nullptr;

    /// Whether they are the left factor of `product` over `rows`.
    bool Feed(const CpuOperationNode& product, const Range& rows) const {
        return node && node == product.inputs[0] && block->Rows() == rows.Count();
    }
};

/// The block of `workspace` that `carried` does not hold.
FloatMatrix& FreeBlock(Workspace& workspace, const CarriedRows& carried) {
    return carried.block == &workspace.second ? workspace.third : workspace.second;
}

/// The rows of the row window in the padded rows of `out`.
Range WindowRows(const Range& window, const FloatMatrix& out) {
    return {std::min(window.begin, out.PaddedRows()), std::min(window.end, out.PaddedRows())};
}

/// `product` and then `sum`, which adds a row to each of its rows, in one pass over the sum's output where that gives
/// the same values.
bool RunProductAndSum(CpuOperationNode& product, CpuOperationNode& sum, Workspace& workspace,
                      const CarriedRows& carried) {
    const FloatMatrix& row = sum.Input(sum.inputs[0] == &product ? 1 : 0);
    const FloatMatrix& a = product.Input(0);
    const FloatMatrix& b = product.Input(1);
    if (!product.MayDefer() || !Operations::AddsRowToProduct(row, a, b)) {
        return product.RunForward(workspace) && sum.RunForward(workspace);
    }
    // The blocks of rows each compute their own, after the calling thread has sized every output with none.
    const Range* window = ShareOut::RowWindow();
    if (!window || window->begin == window->end) {
        return product.DeferForward({a.Rows(), b.Columns()}) &&
               Operations::SetRowPlusProduct(sum.output, row, a, b, workspace);
    }
    const Range rows = WindowRows(*window, sum.output);
    if (rows.Count() == 0 || !carried.Feed(product, rows)) {
        return Operations::SetRowPlusProduct(sum.output, row, a, b, workspace);
    }
    FloatMatrix& block = FreeBlock(workspace, carried);
    if (!Operations::SetRowPlusProductRows(block, row, *carried.block, b, {0, rows.Count()}, workspace)) {
        return false;
    }
    Operations::CopyRowsInto(sum.output, rows, block, false);
    return true;
}

/// `product`, then `sum`, which adds a row to each of its rows, then `map`, an element-wise kernel of the sum, in one
/// pass over the map's output where that gives the same values: the sum is computed there and mapped in place.
///
/// In a row window, where the columns of a batch of 1024 rows lie a page apart and so fall into the same few sets of
/// the first-level cache, the sum is computed and mapped in a block of its own, which is then written once, and
/// `carried` becomes that block. Where `handsOn`, the product after the map reads its rows from there, so they are
/// written past the caches; the product reads its own left factor from `carried` where that holds it.
bool RunProductSumAndMap(CpuOperationNode& product, CpuOperationNode& sum, CpuOperationNode& map, Workspace& workspace,
                         CarriedRows& carried, bool handsOn) {
    const FloatMatrix& row = sum.Input(sum.inputs[0] == &product ? 1 : 0);
    const FloatMatrix& a = product.Input(0);
    const FloatMatrix& b = product.Input(1);
    if (!product.MayDefer() || !sum.MayDefer() || !Operations::AddsRowToProduct(row, a, b)) {
        return RunProductAndSum(product, sum, workspace, carried) && map.RunForward(workspace);
    }
    const Range* window = ShareOut::RowWindow();
    if (!window || window->begin == window->end || a.Rows() == 1) {
        const MatrixShape shape{a.Rows(), b.Columns()};
        return product.DeferForward(shape) && sum.DeferForward(shape) &&
               Operations::SetRowPlusProduct(map.output, row, a, b, workspace) &&
               map.mapsInPlace(map.output, map.output);
    }
    FloatMatrix& out = map.output;
    const Range rows = WindowRows(*window, out);
    if (rows.Count() == 0) {
        return true;
    }
    const bool fromBlock = carried.Feed(product, rows);
    FloatMatrix& block = FreeBlock(workspace, carried);
    if (!Operations::SetRowPlusProductRows(block, row, fromBlock ? *carried.block : a, b,
                                           fromBlock ? Range{0, rows.Count()} : rows, workspace) ||
        !ShareOut::OutsideWindow([&] { return map.mapsInPlace(block, block); })) {
        return false;
    }
    Operations::CopyRowsInto(out, rows, block, handsOn);
    carried = {&map, &block};
    return true;
}

/// `convolution` and then `relu`, its one reader, in one pass: each block of the convolution's output is rectified as
/// it is written, into the `Relu`'s output.
bool RunRectifiedConvolution(CpuOperationNode& convolution, CpuOperationNode& relu, Workspace& workspace) {
    if (!convolution.MayDefer()) {
        return convolution.RunForward(workspace) && relu.RunForward(workspace);
    }
    return convolution.joinedForward(relu.output, nullptr, true, workspace) &&
           convolution.DeferForward(relu.output.Shape());
}

/// `convolution`, then `sum`, which adds a row to each of its rows, then `relu`, where given, in one pass over the
/// output of the last: each block of the convolution's output takes the row, and is rectified, as it is written.
bool RunConvolutionAndRow(CpuOperationNode& convolution, CpuOperationNode& sum, CpuOperationNode* relu,
                          Workspace& workspace) {
    const FloatMatrix& row = sum.Input(sum.inputs[0] == &convolution ? 1 : 0);
    // The convolution's columns are those of its last run; its first one runs apart.
    const bool fits = row.Rows() == 1 && row.Columns() == convolution.output.Columns();
    if (!fits || !convolution.MayDefer() || (relu && !sum.MayDefer())) {
        return convolution.RunForward(workspace) && sum.RunForward(workspace) && (!relu || relu->RunForward(workspace));
    }
    FloatMatrix& out = relu ? relu->output : sum.output;
    return convolution.joinedForward(out, &row, relu != nullptr, workspace) && convolution.DeferForward(out.Shape()) &&
           (!relu || sum.DeferForward(out.Shape()));
}

/// `square` and then `sum`, which sums its columns, in one pass over the square's input.
bool RunSquaresAndSums(CpuOperationNode& square, CpuOperationNode& sum, Workspace& workspace) {
    const FloatMatrix& a = square.Input(0);
    if (!square.MayDefer() || a.IsEmpty()) {
        return square.RunForward(workspace) && sum.RunForward(workspace);
    }
    return square.DeferForward(a.Shape()) && Operations::SetColumnSumsOfSquares(sum.output, a, workspace);
}

}  // namespace

void ExecutionGraph::BuildGraph(const OperationGraph<CpuOperationNode>& operations, const std::vector<int>& roots,
                                const std::vector<int>& gradientTargets) {
    Visits visits(operations, roots);
    FindDepths(visits);

    // Inputs first. A caller's matrix only marks itself run, or copies itself once asked for, and nothing runs after
    // it in a task: it needs no task, but still counts among its layer's tasks, which decide whether they go out.
    std::vector<size_t> inputCounts;
    for (auto entry = visits.rbegin(); entry != visits.rend(); ++entry) {
        Visit& visit = *entry;
        if (visit.node->inputMatrix) {
            inputs_.push_back(visit.node);
            forwardLayers_.resize(std::max(forwardLayers_.size(), visit.depth + 1));
            inputCounts.resize(forwardLayers_.size());
            ++inputCounts[visit.depth];
            continue;
        }
        if (const Visit* previous = FindLoneProducer(visits, *visit.node)) {
            visit.layer = previous->layer;
            visit.task = previous->task;
            ForwardTask& task = forwardLayers_[visit.layer][visit.task];
            task.then.push_back(visit.node);
            task.isIdle = false;
            continue;
        }
        forwardLayers_.resize(std::max(forwardLayers_.size(), visit.depth + 1));
        visit.layer = visit.depth;
        visit.task = forwardLayers_[visit.depth].size();
        forwardLayers_[visit.depth].push_back({{visit.node, visit.node->inputs.empty()}, {}, {}, {}});
    }
    const size_t depthCount = forwardLayers_.size();
    inputCounts.resize(depthCount);
    std::vector<std::vector<ForwardTask>> layers;
    std::vector<bool> shared;
    for (size_t depth = depthCount; depth-- > 0;) {
        if (!forwardLayers_[depth].empty()) {
            shared.push_back(forwardLayers_[depth].size() + inputCounts[depth] >= kMinJobCount);
            layers.push_back(std::move(forwardLayers_[depth]));
        }
    }
    forwardLayers_ = std::move(layers);
    // A task of one operation has neither runs nor joints, and its operation, most likely beyond the caches by now, is
    // not read again.
    for (auto& tasks : forwardLayers_) {
        for (ForwardTask& task : tasks) {
            if (!task.then.empty()) {
                FindJoints(task, roots, !gradientTargets.empty());
                FindRowRuns(task);
            }
        }
    }
    MakeSpaces(forwardLayers_, shared, forwardSpaces_);
    if (gradientTargets.empty()) {
        return;
    }

    backwardLayers_.resize(depthCount + 1);
    for (const int id : std::set<int>(gradientTargets.begin(), gradientTargets.end())) {
        if (CpuOperationNode* node = operations.GetNode(id); node && visits.Contains(*node)) {
            visits.At(*node).step.isTarget = true;
        } else {
            // The roots do not depend on it: its gradient is zero.
            backwardLayers_.back().push_back({{operations.GetNode(id), false}, {}});
            backwardLayers_.back().back().step.isTarget = true;
        }
    }
    ConnectGradients(visits);
    PassRepeatedGradientsOn(visits);
    RectifyGradientsThroughRelus(visits);
    LeaveSpreadsToInputs(visits);
    DeferGradientsToSums(visits);
    for (Visit& visit : visits) {
        if (visit.NeedsGradient()) {
            backwardLayers_[visit.depth].push_back({{visit.node, visit.node->inputs.empty()}, std::move(visit.step)});
        }
    }
    std::erase_if(backwardLayers_, [](const auto& tasks) { return tasks.empty(); });
    shared.clear();
    for (const auto& tasks : backwardLayers_) {
        shared.push_back(tasks.size() >= kMinJobCount);
    }
    MakeSpaces(backwardLayers_, shared, backwardSpaces_);
}

template <class AnyTask>
void ExecutionGraph::MakeSpaces(const std::vector<std::vector<AnyTask>>& layers, const std::vector<bool>& shared,
                                std::vector<LayerSpaces>& spaces) {
    spaces.resize(layers.size());
    for (size_t layer = 0; layer < layers.size(); ++layer) {
        if (shared[layer]) {
            spaces[layer].resize(layers[layer].size());
        }
    }
}

void ExecutionGraph::FindRowRuns(ForwardTask& task) {
    // Each operation after the first reads the one before it: its task's only producer. The joints with a convolution,
    // which keeps to no rows, take in what follows it whole.
    using Joint = ForwardTask::Joint;
    const auto joinsConvolution = [&](size_t i) {
        const Joint before = i > 0 ? task.joinsNext[i - 1] : Joint::None;
        return before == Joint::RectifiedConvolution || before == Joint::RowToConvolution ||
               (before == Joint::RectifiedSum && task.joinsNext[i - 2] == Joint::RowToConvolution);
    };
    size_t begin = 0;
    const auto close = [&](size_t end) {
        if (end >= begin + 2) {
            task.rowRuns.emplace_back(begin, end);
        }
        begin = end;
    };
    for (size_t i = 0; i < task.Size(); ++i) {
        const CpuOperationNode& node = *task.At(i);
        if (!node.keepsToRows || joinsConvolution(i)) {
            close(i);
            begin = i + 1;
        } else if (i > begin && !ReadsByRows(node, *task.At(i - 1))) {
            close(i);
        }
    }
    close(task.Size());
}

void ExecutionGraph::FindJoints(ForwardTask& task, const std::vector<int>& roots, bool keepsSums) {
    // An operation that follows another in its task is its only reader, and reads no other computed operand. An
    // operation that a graph node gives, or that a root is, keeps its values; another one's are computed only if they
    // are asked for, from the operands as they are then. Neither a square's gradient nor a `Relu`'s reads them.
    using Joint = ForwardTask::Joint;
    task.joinsNext.assign(task.Size(), Joint::None);
    const auto keepsValues = [&](const CpuOperationNode& node) {
        return node.isResult || std::find(roots.begin(), roots.end(), node.id) != roots.end();
    };
    for (size_t i = 0; i + 1 < task.Size(); ++i) {
        const CpuOperationNode& first = *task.At(i);
        const CpuOperationNode& next = *task.At(i + 1);
        if (keepsValues(first)) {
            continue;
        }
        if (first.type == OperationType::MatMul && next.type == OperationType::Add && next.inputs.size() == 2 &&
            (next.inputs[0] == &first) != (next.inputs[1] == &first)) {
            task.joinsNext[i] = Joint::RowToProduct;
            const CpuOperationNode* map = i + 2 < task.Size() ? task.At(i + 2) : nullptr;
            if (!keepsSums && !keepsValues(next) && map && map->mapsInPlace && map->inputs.size() == 1 &&
                map->inputs[0] == &next) {
                task.joinsNext[i + 1] = Joint::MapOfSum;
            }
        } else if (first.type == OperationType::Square && next.sumsColumns) {
            task.joinsNext[i] = Joint::SumOfSquares;
        } else if (first.joinedForward && next.type == OperationType::Relu && next.inputs[0] == &first) {
            // The gradient of a `Relu` reads its own output.
            task.joinsNext[i] = Joint::RectifiedConvolution;
        } else if (first.joinedForward && next.type == OperationType::Add && next.inputs.size() == 2 &&
                   (next.inputs[0] == &first) != (next.inputs[1] == &first)) {
            task.joinsNext[i] = Joint::RowToConvolution;
            const CpuOperationNode* relu = i + 2 < task.Size() ? task.At(i + 2) : nullptr;
            if (!keepsValues(next) && relu && relu->type == OperationType::Relu && relu->inputs[0] == &next) {
                task.joinsNext[i + 1] = Joint::RectifiedSum;
            }
        }
    }
}

bool ExecutionGraph::ForwardTask::Run(Workspace& workspace) const {
    size_t next = 0;
    for (const auto& [begin, end] : rowRuns) {
        if (!RunEach(next, begin, workspace) || !RunByRows(begin, end, workspace)) {
            return false;
        }
        next = end;
    }
    return RunEach(next, Size(), workspace);
}

bool ExecutionGraph::ForwardTask::RunEach(size_t begin, size_t end, Workspace& workspace) const {
    CarriedRows carried;
    for (size_t i = begin; i < end; ++i) {
        const Joint joint = i + 1 < end ? joinsNext[i] : Joint::None;
        if (joint == Joint::RowToProduct && i + 2 < end && joinsNext[i + 1] == Joint::MapOfSum) {
            const bool handsOn =
                i + 4 < end && joinsNext[i + 3] == Joint::RowToProduct && At(i + 3)->inputs[0] == At(i + 2);
            if (!RunProductSumAndMap(*At(i), *At(i + 1), *At(i + 2), workspace, carried, handsOn)) {
                return false;
            }
            i += 2;
            continue;
        }
        if (joint == Joint::RowToConvolution) {
            const bool rectifies = i + 2 < end && joinsNext[i + 1] == Joint::RectifiedSum;
            if (!RunConvolutionAndRow(*At(i), *At(i + 1), rectifies ? At(i + 2) : nullptr, workspace)) {
                return false;
            }
            i += rectifies ? 2 : 1;
            carried = {};
            continue;
        }
        if (joint == Joint::RowToProduct || joint == Joint::SumOfSquares || joint == Joint::RectifiedConvolution) {
            const bool ran = joint == Joint::RowToProduct   ? RunProductAndSum(*At(i), *At(i + 1), workspace, carried)
                             : joint == Joint::SumOfSquares ? RunSquaresAndSums(*At(i), *At(i + 1), workspace)
                                                            : RunRectifiedConvolution(*At(i), *At(i + 1), workspace);
            if (!ran) {
                return false;
            }
            ++i;
        } else if (!At(i)->RunForward(workspace)) {
            return false;
        }
        carried = {};
    }
    return true;
}

bool ExecutionGraph::ForwardTask::RunByRows(size_t begin, size_t end, Workspace& workspace) const {
    // A chain of no more than one granule of rows has only one pass and one block, with workers or without: it runs
    // whole, with no estimate of its work.
    if (!ShareOut::HasRowsToCut(At(begin)->output.PaddedRows())) {
        return RunEach(begin, end, workspace);
    }
    double work = 0;
    for (size_t i = begin; i < end; ++i) {
        const CpuOperationNode& node = *At(i);
        // Where a product has more columns than rows, each block would pack all of its weights.
        if (node.type == OperationType::MatMul && !SplitsByRows(node.Input(0).Rows(), node.Input(1).Columns())) {
            return RunEach(begin, end, workspace);
        }
        work += node.EstimateWork();
    }
    return ShareOut::ForRows(
        workspace, work, end - begin, [&](Workspace& own) { return RunEach(begin, end, own); },
        [&] { return LayoutOfRows(begin, end); }, At(begin));
}

double ExecutionGraph::ForwardTask::EstimateWork() const {
    double work = 0;
    for (size_t i = 0; i < Size(); ++i) {
        work += At(i)->EstimateWork();
    }
    return work;
}

RowLayout ExecutionGraph::ForwardTask::LayoutOfRows(size_t begin, size_t end) const {
    const int rows = At(begin)->output.Rows();
    int64_t floatsPerRow = 0;
    int64_t sharedFloats = 0;
    for (size_t i = begin; i < end; ++i) {
        const CpuOperationNode& node = *At(i);
        const bool isProduct = node.type == OperationType::MatMul;
        // A product of no depth fills all of its output.
        if (node.output.Rows() != rows || (isProduct && node.Input(0).Columns() == 0)) {
            return {0, 0, 0};
        }
        // The right factor of a product is read whole; other operands row by row, or one row for all.
        for (size_t slot = 0; slot < (isProduct ? 1 : node.inputs.size()); ++slot) {
            const int inputRows = node.Input(slot).Rows();
            if (inputRows != rows && inputRows != 1) {
                return {0, 0, 0};
            }
        }
        floatsPerRow += node.output.PaddedColumns();
        if (isProduct) {
            sharedFloats += int64_t{node.Input(1).PaddedRows()} * node.Input(1).Columns();
        }
    }
    return {At(begin)->output.PaddedRows(), floatsPerRow, sharedFloats};
}

bool ExecutionGraph::Execute(JobManager& jobManager, Workspace& workspace) const {
    for (CpuOperationNode* input : inputs_) {
        if (!input->RunForward(workspace)) {
            return false;
        }
    }
    return RunLayers(forwardLayers_, forwardSpaces_, jobManager, workspace);
}

bool ExecutionGraph::ExecuteBackward(JobManager& jobManager, Workspace& workspace) const {
    return RunLayers(backwardLayers_, backwardSpaces_, jobManager, workspace);
}

void ExecutionGraph::ExecuteShape() const {
    for (CpuOperationNode* input : inputs_) {
        input->shapeFunction();
    }
    for (const auto& tasks : forwardLayers_) {
        for (const ForwardTask& task : tasks) {
            task.node->shapeFunction();
            for (CpuOperationNode* next : task.then) {
                next->shapeFunction();
            }
        }
    }
}

}  // namespace Brackenwold::Engine::Eigen

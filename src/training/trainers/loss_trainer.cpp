/*
 * Feeds training data to a graph batch by batch for trainers that minimise a loss. A training
 * method is stored first; `BeginTraining` then finds the inputs, cuts the sessions into spans and
 * saves recurrent state, after which passes may run until `EndTraining` puts data and state back.
 * A pass takes one of four routes, chosen by whether the method is stochastic and whether
 * recurrent layers feed the loss. The routes meet in `RunBatch`, which calls the callbacks around
 * the batch function. `batchRows_` and `windows_` are scratch space that each pass overwrites.
 */
#include "training/trainers/loss_trainer.h"

#include <algorithm>
#include <random>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/exception_barrier.h"
#include "core/random.h"
#include "core/report.h"
#include "graph/nodes/signal_nodes.h"

namespace Brackenwold {
namespace {

/// A layer steps by running what feeds it, which must therefore not have stepped yet.
void SortDownstreamFirst(std::vector<ObjectPtr<ITrainableParameter>>& layers) {
    // A layer that feeds on another also reaches whatever that other reaches, so its count is the
    // greater one. In a chain X, A, B, layer B reaches A and X while A reaches only X, so B sorts
    // before A.
    std::unordered_map<const ITrainableParameter*, size_t> upstreamCounts;
    for (const auto& layer : layers) {
        size_t& count = upstreamCounts[layer.Get()];
        Cast<IGraphNodeInternal>(layer.Get())->CollectInputs(WalkOrder::BreadthFirst, [&](IGraphNodeInternal*) {
            ++count;
            return true;
        });
    }
    // Stable, so that layers with equal counts keep the breadth-first order in which they were
    // found.
    std::stable_sort(layers.begin(), layers.end(),
                     [&](const auto& a, const auto& b) { return upstreamCounts[a.Get()] > upstreamCounts[b.Get()]; });
}

}  // namespace

// The loss is not part of this check. The constructor accepts a null one, and `BeginTraining` then
// returns false.
bool LossTrainer::ValidateParameters(const LossTrainerCInfo& info) {
    if (!Resource::ValidateParameters(info)) {
        return false;
    }
    if (!Cast<IEngineContext>(info.Context)) {
        ReportError<LossTrainer>() << "Invalid context";
        return false;
    }
    auto* graph = Cast<IGraphInternal>(info.Graph);
    if (!graph) {
        ReportError<LossTrainer>() << "Invalid graph";
        return false;
    }
    Parameters parameters;
    graph->GetTrainableParameters(parameters);
    if (parameters.empty()) {
        ReportError<LossTrainer>()
            << "Graph should contain at least one trainable node (NeuronLayer, Conv2DLayer, etc)";
        return false;
    }
    return true;
}

LossTrainer::LossTrainer(const LossTrainerCInfo& info, ILoss* loss)
    : Implements(info), context_(info.Context), graph_(info.Graph), lossNode_(loss) {
    // Stop-gradient nodes are ignored here: a recurrent layer behind one still carries state from
    // row to row, so it must be reset and stepped like the others.
    if (lossNode_) {
        recurrentLayers_ = GetTrainableParameters(false);
        std::erase_if(recurrentLayers_, [](const auto& parameter) { return !parameter->IsRecurrent(); });
        SortDownstreamFirst(recurrentLayers_);
    }
}

LossTrainer::Parameters LossTrainer::GetTrainableParameters(bool stopAtStopGradient) const {
    Parameters ofGraph;
    graph_->GetTrainableParameters(ofGraph);
    // Holds the graph's own parameters that the walk has yet to meet. The walk from the loss may
    // also reach nodes that are not among them.
    std::unordered_set<ITrainableParameter*> wanted;
    for (const auto& parameter : ofGraph) {
        wanted.insert(parameter.Get());
    }

    Parameters found;
    lossNode_->CollectInputs(WalkOrder::BreadthFirst, [&](IGraphNodeInternal* node) {
        if (stopAtStopGradient && Cast<IStopGradientNodeInternal>(node)) {
            return false;
        }
        // Erasing does two checks at once: a node that is not the graph's own is not in the set,
        // and one met a second time is no longer there. Each parameter is thus listed once, at its
        // first meeting.
        if (auto* parameter = Cast<ITrainableParameter>(node); wanted.erase(parameter) > 0) {
            found.emplace_back(parameter);
        }
        return true;
    });
    return found;
}

bool LossTrainer::IsPassOneRun() const {
    // A batch size of 0 means all rows, and a stochastic pass draws a single batch. The row count
    // is read only for a positive size without stochastic training, and needs the inputs to have
    // been found.
    const bool isOneBatch = method_.Stochastic || method_.BatchSize == 0 || method_.BatchSize >= data_.RowCount();
    return isOneBatch && recurrentLayers_.empty() && !postBatchCallback_;
}

int32_t LossTrainer::GenerationAfter(int32_t count) const {
    // The sum is taken in 64 bits, since it could overflow 32 before the clamp. From INT32_MAX -
    // 1, a count of 5 gives INT32_MAX.
    return static_cast<int32_t>(std::min<int64_t>(int64_t{generationCount_} + count, INT32_MAX));
}

void LossTrainer::SetTrainingMethod(const TrainingMethod& method) {
    // Keeps only the leading 0, so the first session begins at row 0 whatever the caller lists.
    sessionStarts_.resize(1);
    const int64_t* starts = method.SessionStarts;
    const int32_t count = method.SessionStartCount;
    const auto isNegative = [](int64_t row) { return row < 0; };
    // Count and pointer must agree: both empty or both given. The negative count is tested first
    // because it would make the range given to `any_of` invalid.
    if (count < 0 || (count != 0) != (starts != nullptr) || std::any_of(starts, starts + count, isNegative)) {
        ReportError<LossTrainer>() << "Invalid session indices";
    } else if (!recurrentLayers_.empty() && method.SequenceLength < 1) {
        ReportError<LossTrainer>() << "Training this graph must have a sequence length greater than 0";
    } else if (method.BatchSize < 0) {
        ReportError<LossTrainer>() << "Batch size cannot be less than 0";
    } else if (method.BatchSize == 0 && method.Stochastic) {
        ReportError<LossTrainer>() << "Stochastic training requires a batch size greater than 0";
    } else {
        Guard([&] {
            // The vector already begins with 0, so a leading 0 from the caller is skipped. Starts
            // of {0, 7, 3} are stored as {0, 3, 7}.
            const bool beginsWithZero = count > 0 && starts[0] == 0;
            sessionStarts_.insert(sessionStarts_.end(), starts + (beginsWithZero ? 1 : 0), starts + count);
            std::sort(sessionStarts_.begin(), sessionStarts_.end());
            method_ = method;
        });
    }
}

bool LossTrainer::BeginTraining() {
    // Ends a run still open, so that the row counts and the saved state below come from the
    // original data and state, not from a batch in progress.
    EndTraining();
    if (!lossNode_) {
        return false;
    }
    data_.FindInputs(*lossNode_);
    if (data_.InputCount() == 0) {
        ReportError<LossTrainer>() << "No buffer input feeds the loss";
        return false;
    }
    if (!GetSessionSpans()) {
        return false;
    }
    ForEachRecurrentLayer(&ITrainableParameter::SaveState);
    // Set last, so that after a failed start `EndTraining` has nothing to undo and a pass does
    // nothing. The matrices themselves change places only when the first batch is loaded.
    isPrepared_ = true;
    return true;
}

void LossTrainer::EndTraining() {
    // Clearing the flag first makes a second call harmless; state is restored only once for each
    // time it was saved.
    if (std::exchange(isPrepared_, false)) {
        data_.Restore();
        ForEachRecurrentLayer(&ITrainableParameter::RestoreState);
    }
}

bool LossTrainer::GetSessionSpans() {
    // Input 0 sets the row count that the others must match, because one list of rows is used to
    // load them all.
    const int32_t rowCount = data_.RowCount();
    for (size_t i = 1; i < data_.InputCount(); ++i) {
        if (data_.RowCount(i) != rowCount) {
            ReportError<LossTrainer>() << "Input buffer " << i << " has different row count. Expected " << rowCount
                                       << ", got " << data_.RowCount(i);
            return false;
        }
    }

    spans_.clear();
    for (size_t i = 1; i < sessionStarts_.size(); ++i) {
        // A start equal to the row count is allowed and gives an empty session. With 10 rows and
        // starts {0, 3, 3, 10} the lengths are 3, 0, 7 and 0, and the empty ones add no span.
        if (sessionStarts_[i] > rowCount) {
            ReportError<LossTrainer>() << "Session index " << i
                                       << " is out of the range of the input data. Expected value <= " << rowCount
                                       << ", got " << sessionStarts_[i];
            return false;
        }
        AddSessionSpan(sessionStarts_[i - 1], sessionStarts_[i] - sessionStarts_[i - 1]);
    }
    AddSessionSpan(sessionStarts_.back(), rowCount - sessionStarts_.back());
    // Sorting by length puts sequences of similar length into the same group, so fewer of them run
    // out early while the others go on. Equal lengths go by start, which keeps the order well
    // defined.
    std::sort(spans_.begin(), spans_.end(),
              [](const Span& a, const Span& b) { return std::tie(a.Length, a.Start) < std::tie(b.Length, b.Start); });
    return true;
}

void LossTrainer::AddSessionSpan(int64_t start, int64_t length) {
    if (recurrentLayers_.empty()) {
        return;  // Rows are independent, and sessions don't matter.
    }
    // A stochastic pass needs whole sessions to pick offsets from; a sequential one needs pieces.
    // A session of 10 rows with a sequence length of 4 becomes pieces of 4, 4 and 2.
    const int64_t pieceLength = method_.Stochastic ? length : method_.SequenceLength;
    for (int64_t offset = 0; offset < length; offset += pieceLength) {
        spans_.push_back({start + offset, std::min(pieceLength, length - offset)});
    }
}

void LossTrainer::GatherTrainingBatches(const BatchCallback& batchFunction) {
    if (!isPrepared_ || data_.RowCount() == 0) {
        return;
    }
    if (recurrentLayers_.empty()) {
        method_.Stochastic ? GatherRandomBatch(batchFunction) : GatherSequentialBatches(batchFunction);
    } else {
        method_.Stochastic ? GatherRandomSequences(batchFunction) : GatherSequentialSequences(batchFunction);
    }
}

void LossTrainer::GatherSequentialBatches(const BatchCallback& batchFunction) {
    const int32_t totalRows = data_.RowCount();
    // With 10 rows, a batch size of 4 gives batches of 4, 4 and 2 rows, and a size of 0 gives one
    // batch of 10.
    const int32_t batchSize = method_.BatchSize > 0 ? method_.BatchSize : totalRows;
    for (int32_t first = 0, rowCount = 0; first < totalRows; first += rowCount) {
        rowCount = std::min(batchSize, totalRows - first);
        if (!data_.LoadBlock(first, rowCount)) {
            return;
        }
        // Only the first row is listed, as the batch is a block of consecutive rows.
        batchRows_.assign(1, first);
        RunBatch(rowCount, batchFunction);
    }
}

void LossTrainer::GatherSequentialSequences(const BatchCallback& batchFunction) {
    // For recurrent layers the batch size counts sequences, not rows. Five spans with a size of 2
    // run in groups of 2, 2 and 1.
    const size_t groupSize = method_.BatchSize > 0 ? static_cast<size_t>(method_.BatchSize) : spans_.size();
    for (size_t first = 0; first < spans_.size(); first += groupSize) {
        const auto group = std::span(spans_).subspan(first, std::min(groupSize, spans_.size() - first));
        // Copied because `RunWindows` sorts its windows in place, while the order of `spans_` must
        // last for further passes.
        windows_.assign(group.begin(), group.end());
        RunWindows(batchFunction);
    }
}

void LossTrainer::GatherRandomBatch(const BatchCallback& batchFunction) {
    batchRows_.resize(static_cast<size_t>(method_.BatchSize));
    {
        // Rows are drawn independently, so one row may appear more than once in a batch. The upper
        // bound is inclusive, and the caller has ruled out an empty data set.
        std::uniform_int_distribution<int64_t> anyRow(0, data_.RowCount() - 1);
        LockedRandomEngine engine;
        std::generate(batchRows_.begin(), batchRows_.end(), [&] { return anyRow(engine); });
    }
    if (data_.LoadRows(batchRows_)) {
        RunBatch(method_.BatchSize, batchFunction);
    }
}

void LossTrainer::GatherRandomSequences(const BatchCallback& batchFunction) {
    windows_.resize(static_cast<size_t>(method_.BatchSize));
    {
        // Every session is equally likely, whatever its length.
        std::uniform_int_distribution<int> anySpan(0, static_cast<int>(spans_.size()) - 1);
        LockedRandomEngine engine;
        for (Span& window : windows_) {
            const Span& span = spans_[anySpan(engine)];
            // One short of the last offset that fits, so a session's last row is only seen when it is short.
            const auto lastOffset = static_cast<int>(std::max<int64_t>(0, span.Length - method_.SequenceLength - 1));
            const int offset = std::uniform_int_distribution<int>(0, lastOffset)(engine);
            // The window runs to the end of its session, and `RunWindows` cuts it to the sequence
            // length. For a session of 10 rows and a sequence length of 4 the offset is 0 to 5, so
            // at least 5 rows remain; a session of 3 rows starts at 0 and gives 3 steps.
            window = {span.Start + offset, span.Length - offset};
        }
    }
    RunWindows(batchFunction);
}

/// Feeds the windows side by side from a fresh state. They go longest first, because a recurrent layer whose batch
/// shrinks keeps the state of its first rows.
void LossTrainer::RunWindows(const BatchCallback& batchFunction) {
    std::sort(windows_.begin(), windows_.end(),
              [](const Span& a, const Span& b) { return std::tie(b.Length, a.Start) < std::tie(a.Length, b.Start); });
    ForEachRecurrentLayer(&ITrainableParameter::Reset);
    // The front window is the longest, so steps end when no window has rows left. Lengths 5, 3 and
    // 3 with a sequence length of 4 give batches of 3, 3, 3 and 1 rows.
    const int64_t stepCount = std::min<int64_t>(method_.SequenceLength, windows_.front().Length);
    for (int64_t step = 0; step < stepCount; ++step) {
        batchRows_.clear();
        // Stopping at the first window that is too short is enough only because they are sorted
        // longest first.
        for (auto window = windows_.begin(); window != windows_.end() && step < window->Length; ++window) {
            batchRows_.push_back(window->Start + step);
        }
        if (!data_.LoadRows(batchRows_)) {
            return;
        }
        RunBatch(static_cast<int32_t>(batchRows_.size()), batchFunction);
        // The state after the last step would only be reset or restored.
        if (step + 1 < stepCount) {
            ForEachRecurrentLayer(&ITrainableParameter::Step);
        }
    }
}

void LossTrainer::RunBatch(int32_t rowCount, const BatchCallback& batchFunction) {
    if (preBatchCallback_) {
        preBatchCallback_(batchRows_, rowCount);
    }
    batchFunction(batchRows_, rowCount);
    if (postBatchCallback_) {
        postBatchCallback_(batchRows_, rowCount);
    }
}

void LossTrainer::ForEachRecurrentLayer(void (ITrainableParameter::*operation)()) {
    for (const auto& layer : recurrentLayers_) {
        (layer.Get()->*operation)();
    }
}

}  // namespace Brackenwold

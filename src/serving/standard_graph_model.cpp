/*
 * Gathers the rows that requesters feed to a graph's inputs into one batch per input, runs the
 * graph once for the outputs they asked for, and hands each requester its part of the results. A
 * run starts with `ClearData`, takes data and requests in either order, then goes through
 * `Execute` to the retrieving methods. For controllers that look alike there is a shortcut,
 * `BeginMatching`, `AddMatching`, `FillInputs` and `EndMatching`, which must leave the same state
 * as feeding them one by one. Copying results can likewise be put off with `DeferResultCopies` and
 * finished by `CopyResultRows` and `EndResultCopies`. Entries for inputs and outputs outlive a run
 * to keep their storage, and `runNumber_` tells whether an input's node was looked up in the
 * present one.
 */
#include "serving/standard_graph_model.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/exception_barrier.h"
#include "engine/index_range.h"
#include "serving/name_check.h"

namespace Brackenwold {
namespace {

/// Copies `shape.Rows` rows of `values` from its row `first` on into `target`, which has their width, from its row `at`
/// on. Inlined: a serving run calls it for each of thousands of controllers' rows.
[[gnu::always_inline]] inline void CopyRows(const FloatMatrix& values, int64_t first, MatrixShape shape,
                                            FloatMatrix& target, int64_t at = 0) {
    if (shape.Rows == 1) {
        // A controller's one row: one value of each column.
        const float* source = values.Data() + first;
        // Values of one column lie next to each other, so the next value of a row is an outer
        // stride away. The strides are read separately because a small matrix and a batch differ
        // in them.
        const ptrdiff_t from = values.OuterStride();
        const ptrdiff_t to = target.OuterStride();
        float* row = target.Data() + at;
        // Unrolled: as a loop of one value an iteration, its speed hung on where it fell in the code.
#pragma GCC unroll 8
        for (int32_t column = 0; column < shape.Columns; ++column) {
            row[column * to] = source[column * from];
        }
        return;
    }
    for (int32_t column = 0; column < shape.Columns; ++column) {
        std::copy_n(values.Column(column) + first, shape.Rows, target.Column(column) + at);
    }
}

/// Makes `target` a matrix of that shape holding the rows of `values` from `first` on.
void Assign(IMatrix& target, MatrixShape shape, const FloatMatrix& values, int64_t first) {
    target.Resize(shape.Rows, shape.Columns);
    auto* wrapper = Cast<MatrixWrapper>(&target);
    // A matrix of another class, or a wrapper that gives no writable matrix, is written value by
    // value below.
    if (FloatMatrix* matrix = wrapper ? wrapper->GetWritableMatrix() : nullptr) {
        // The resize above returns nothing that is checked here, so the shape is compared before
        // the raw copy, which would otherwise run past the storage.
        if (matrix->Shape() == shape) {
            CopyRows(values, first, shape, *matrix);
        }
        return;
    }
    for (int32_t row = 0; row < shape.Rows; ++row) {
        for (int32_t column = 0; column < shape.Columns; ++column) {
            target.SetValue(row, column, values.Column(column)[first + row]);
        }
    }
}

/// `Assign` to the matrix of a writable wrapper, without going through the wrapper.
void Assign(FloatMatrix& target, MatrixShape shape, const FloatMatrix& values, int64_t first) {
    // A matrix that already has the shape is simply overwritten. If the resize fails, the check
    // below finds the wrong shape and nothing is copied.
    if (target.Shape() != shape && target.Resize(shape)) {
        target.Fill(0.0f);
    }
    if (target.Shape() == shape) {
        CopyRows(values, first, shape, target);
    }
}

/// `target = result`. Shared out by rows where `sharing` is given, as the walk that hands the rows to their controllers
/// is, so that each thread copies the rows that it computed in the run and then finds them in its own cache.
void CopyResult(FloatMatrix& target, const FloatMatrix& result, Engine::IRowSharing* sharing) {
    // With at most one row there is nothing to share out. A failed resize also ends here, so that
    // the plain assignment can report it.
    if (!sharing || result.Rows() <= 1 || !target.Resize(result.Shape())) {
        target = result;  // Which reports a failure to allocate.
        return;
    }
    const int32_t paddedRows = result.PaddedRows();
    const Engine::IndexRange range([&](int64_t begin, int64_t end) {
        // Cuts a block that reaches past the padded rows and skips one that begins beyond them.
        if (end = std::min<int64_t>(end, paddedRows); begin < end) {
            CopyRows(result, begin, {static_cast<int32_t>(end - begin), result.Columns()}, target, begin);
        }
    });
    sharing->ShareRows(paddedRows, StandardGraphModel::kWorkPerController * paddedRows, range);
}

/// Makes `batch` the input's buffer. The library's own input keeps its last result without copying the buffer.
bool Fill(IBufferInputInternal& input, RowBatch& batch, Engine::IRowSharing* sharing) {
    if (auto* own = Cast<BufferInput>(&input)) {
        return own->Replace([&](FloatMatrix& buffer) { return batch.CopyTo(buffer, sharing); });
    }
    // The buffer of any other input is written directly, and without sharing.
    return batch.CopyTo(*input.GetBuffer());
}

/// `IGraph::GetNode` without its reports, which would come again in every run.
ObjectPtr<IGraphNode> FindNodeSilently(ObjectPtr<IGraphInternal> graph, std::string_view path) {
    // For `a:b:c` this finds `a`, goes on in its graph with `b:c`, then in that of `b` with `c`,
    // which is looked up last as a node. A part that yields no component makes `graph` null, which
    // ends the loop and gives null.
    for (size_t colon = path.find(':'); graph && colon != std::string_view::npos; colon = path.find(':')) {
        const ObjectPtr<IGraphComponent> component = graph->FindNodeByKey(Detail::MurmurHash2(path.substr(0, colon)));
        graph = component ? component->GetGraph() : nullptr;
        path.remove_prefix(colon + 1);
    }
    return graph ? graph->FindNodeByKey(Detail::MurmurHash2(path)) : nullptr;
}

}  // namespace

bool StandardGraphModel::ValidateParameters(const StandardGraphModelCInfo& info) {
    // The constructor goes through the graph without checking it, so it depends on these checks
    // having passed. The graph comes first because the context is asked of it.
    if (!Cast<IGraphInternal>(info.Graph)) {
        ReportError<StandardGraphModel>() << "Invalid graph";
        return false;
    }
    if (!ObjectPtr<IEngineContext>(info.Graph->GetContext())) {
        ReportError<StandardGraphModel>() << "Invalid graph context";
        return false;
    }
    return true;
}

// `rowSharing_` is a view of `context_`, so `context_` has to be initialized before it. It is null
// where the context cannot share rows out, and the copies then stay on the calling thread.
StandardGraphModel::StandardGraphModel(const StandardGraphModelCInfo& info)
    : graph_(info.Graph), context_(info.Graph->GetContext()), rowSharing_(Cast<Engine::IRowSharing>(context_.Get())) {
    graph_->BindComponentInputs(nullptr, 0);
}

void StandardGraphModel::ClearData() {
    // The entries and their batches stay for reuse. Zero rows here is what makes `BatchOf` empty
    // the batch when the first rows of the next run arrive.
    for (InputEntry& input : inputs_) {
        input.Rows = 0;
        input.HasData = false;
        input.ControllerRows.clear();
    }
    // Only outputs that were requested have state from the run, so going through `requested_`
    // rather than `outputs_` is enough.
    for (OutputEntry* output : requested_) {
        output->Node.Reset();
        output->RequestedRows.Clear();
        output->TotalExpectedRows = 0;
        output->Cursor = 0;
    }
    requested_.clear();
    intakes_.clear();
    hasResults_ = false;
    // Makes the earlier lookups stale, so that each input's node is found anew in the next run,
    // when the graph may have changed.
    ++runNumber_;
    graph_->BindComponentInputs(nullptr, 0);  // A reload leaves them unbound.
}

void StandardGraphModel::AddData(const char* name, IMatrix* data) {
    if (!CheckName(this, name, "Invalid node name")) {
        return;
    }
    // A null matrix counts as one without rows, and both get the same report.
    const int32_t rows = data ? int32_t{data->RowCount()} : 0;
    if (rows <= 0) {
        ReportError(this) << "Invalid data";
        return;
    }
    Guard([&] {
        InputEntry& input = GetInputData({HashString(name), name});
        // A missing input and a wrong width have been reported by the two calls, so the data is
        // just dropped. These rows belong to no controller position.
        if (input.Node && Fits(input, data->ColCount())) {
            Append(input, *data, rows);
        }
    });
}

void StandardGraphModel::AddControllerInputs(uint32_t position, const std::vector<ControllerInput>& inputs,
                                             bool rowsMustAgree) {
    // The first pass only checks and the second appends, so a controller whose data does not fit
    // leaves no rows behind in some of the batches.
    bool allFit = true;
    int32_t ownRows = 0;
    for (const auto& [name, matrix] : inputs) {
        const int32_t rows = matrix->RowCount();
        // An input without rows is reported but does not refuse the controller: the second pass
        // gives it zeros.
        if (rows == 0) {
            ReportError(this, "AddData") << "Invalid data";
        } else if (const InputEntry& input = GetInputData(name); input.Node) {
            // `Fits` stands first so that each wrong width gets its report. Where rows must agree,
            // inputs of 2 and 3 rows refuse the controller: the second finds `ownRows` at 2.
            allFit &= Fits(input, matrix->ColCount()) && (!rowsMustAgree || ownRows == 0 || rows == ownRows);
            ownRows = std::max(ownRows, rows);
        }
    }

    // A streaming controller comes several times under one position, and keeps the rows of its earlier pushes.
    intakes_.resize(position + 1);
    // This would also cut off later positions, so controllers must come in rising order of
    // position, with repeats of the last one allowed.
    if (!allFit) {
        intakes_[position] = std::max(intakes_[position], Intake::Refused);
    }
    if (!allFit || ownRows == 0) {
        return;
    }
    // A push that fits also replaces a refusal of an earlier push under this position.
    intakes_[position] = Intake::Rows;
    for (const auto& [name, matrix] : inputs) {
        InputEntry& input = FindInput(name);
        if (!input.Node) {
            continue;
        }
        // Positions that gave this input nothing get empty spans. If the input has 5 rows from
        // position 0 and position 3 comes next, positions 1 to 3 start as {5, 5}. On a repeated
        // push the span is there already and keeps its start.
        while (input.ControllerRows.size() <= position) {
            input.ControllerRows.push_back({input.Rows, input.Rows});
        }
        if (matrix->RowCount() > 0) {
            Append(input, matrix->GetMatrix());
        } else {
            // Alone it would read zeros here. In a batch they also keep the later controllers' rows in step.
            RowBatch& batch = BatchOf(input);
            // `HasData` is not set here, so an input that received nothing but such zeros is run
            // as one without data.
            batch.AppendZeros(ownRows);
            input.Rows = batch.Rows();
        }
        input.ControllerRows[position].End = input.Rows;
    }
}

// Takes the first controller, already added at position 0, as the pattern for `count` controllers.
// No rows are taken into a batch here, so after false the run can go on one controller at a time.
bool StandardGraphModel::BeginMatching(const GraphController& first, uint32_t count) {
    matchedInputs_.clear();
    matchedRequests_.clear();
    const int32_t rows = first.GetInputRowCount();
    if (rows <= 0 || intakes_.size() != 1 || intakes_[0] != Intake::Rows) {
        return false;
    }
    for (const ControllerInput& given : first.GetInputs()) {
        const auto input = std::find_if(inputs_.begin(), inputs_.end(), [&](const InputEntry& entry) {
            // An entry left from an earlier run may have the name but an outdated node, so it does
            // not count.
            return entry.Name.Id == given.Name.Id && entry.ResolvedInRun == runNumber_;
        });
        // Each of the first controller's inputs went in whole, at the start of its batch.
        if (input == inputs_.end() || !input->Node || given.Matrix->RowCount() != rows || input->Rows != rows ||
            input->ControllerRows.size() != 1) {
            return false;
        }
        // The entry is kept by address until `EndMatching`, so `inputs_` must not gain entries in
        // between.
        matchedInputs_.push_back({given.Name.Id, int32_t{given.Matrix->ColCount()}, &*input, nullptr, nullptr});
    }
    for (const OutputRequest& request : first.GetOutputRequests()) {
        // A negative row count asks for as many rows as the controller's inputs have: -1 with
        // inputs of 3 rows expects 3.
        const int32_t expected = request.Rows >= 0 ? request.Rows : rows;
        OutputEntry* output = FindRequested(request.Name.Id);
        if (!output || output->RequestedRows.Get(0) != expected) {
            return false;
        }
        matchedRequests_.push_back({request.Name.Id, request.Rows, expected, output});
    }
    // Room is made in all the batches before any input's buffer is touched, so a batch that cannot
    // grow stops this early. With 2 rows each, 1024 controllers need 2048 rows.
    for (MatchedInput& input : matchedInputs_) {
        if (!(input.Room = input.Entry->Batch.Room(int64_t{rows} * count))) {
            return false;
        }
    }
    for (MatchedInput& input : matchedInputs_) {
        // Null is no failure here: `FillInputs` skips such an input and the run copies its batch
        // as usual.
        input.Target = TargetOf(*input.Entry, {static_cast<int32_t>(int64_t{rows} * count), input.Columns});
    }
    matchedRows_ = rows;
    matchedCount_ = count;
    return true;
}

FloatMatrix* StandardGraphModel::TargetOf(InputEntry& input, MatrixShape shape) {
    auto* own = Cast<BufferInput>(input.Node.Get());
    FloatMatrix* target = nullptr;
    if (own) {
        // As the run's copy would make it; but only where that allocates nothing and so cannot fail, which the
        // input's buffers do once a few runs have had this many rows.
        own->Replace([&](FloatMatrix& buffer) {
            // The padded extents must be equal already, so that the resize keeps the storage.
            // Otherwise `target` stays null.
            if (buffer.PaddedRows() != Engine::Eigen::PadMatrixExtent(shape.Rows) ||
                buffer.PaddedColumns() != Engine::Eigen::PadMatrixExtent(shape.Columns) || !buffer.Resize(shape)) {
                return false;
            }
            // The address is used after this callback has returned. `RowBatch::CopyTo` later
            // compares both address and storage, and copies after all if the run is given another
            // buffer.
            target = &buffer;
            return true;
        });
    }
    return target;
}

// Changes no member of the model and writes only the rows of its own position, so that workers can
// call it at once for different positions.
StandardGraphModel::Match StandardGraphModel::AddMatching(uint32_t position, const GraphController& controller) const {
    const std::vector<ControllerInput>& inputs = controller.GetInputs();
    if (inputs.size() != matchedInputs_.size()) {
        return Match::Unlike;
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const FloatMatrix& rows = inputs[i].Matrix->GetMatrix();
        // Inputs are compared in order, so the same names in another order count as unlike. All
        // are compared before the first row is written.
        if (inputs[i].Name.Id != matchedInputs_[i].Id || rows.Rows() != matchedRows_ ||
            rows.Columns() != matchedInputs_[i].Columns) {
            return Match::Unlike;
        }
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const FloatMatrix& rows = inputs[i].Matrix->GetMatrix();
        // Each position has a fixed place: with 2 rows each, position 5 writes rows 10 and 11,
        // whichever thread comes first.
        CopyRows(rows, 0, rows.Shape(), *matchedInputs_[i].Room, int64_t{position} * matchedRows_);
    }
    const std::vector<OutputRequest>& requests = controller.GetOutputRequests();
    // From here on the inputs are in place, so a difference in the requests gives `Match::Inputs`,
    // and the caller has to make those requests separately.
    if (requests.size() != matchedRequests_.size()) {
        return Match::Inputs;
    }
    for (size_t i = 0; i < requests.size(); ++i) {
        // The counts are compared as written: -1 and an explicit 3 differ even when the inputs
        // have 3 rows. That costs only the shortcut, not the result.
        if (requests[i].Name.Id != matchedRequests_[i].Id || requests[i].Rows != matchedRequests_[i].Rows) {
            return Match::Inputs;
        }
    }
    return Match::Whole;
}

void StandardGraphModel::FillInputs(uint32_t first, uint32_t end) const {
    for (const MatchedInput& input : matchedInputs_) {
        if (input.Target) {
            // The rows of these positions must have been written by `AddMatching` before. With 2
            // rows each, positions 4 to 8 are rows 8 to 16, the end excluded.
            input.Entry->Batch.CopyRoom(int64_t{first} * matchedRows_, int64_t{end} * matchedRows_, *input.Target);
        }
    }
}

void StandardGraphModel::EndMatching(std::span<const Match> matches, bool allWhole) {
    // `matches` must include the first controller, or `count - 1` below would wrap. It may be
    // shorter than the `count` given to `BeginMatching` when a controller further on was unlike.
    const auto count = static_cast<uint32_t>(matches.size());
    const int64_t rows = matchedRows_;
    for (const MatchedInput& input : matchedInputs_) {
        InputEntry& entry = *input.Entry;
        entry.ControllerRows.resize(1);  // The first controller's, as it went in.
        // The spans follow from the position alone: with 2 rows each, position 3 has {6, 8}.
        entry.ControllerRows.Append(count - 1, [rows](size_t position) {
            return RowSpan{static_cast<int64_t>(position) * rows, static_cast<int64_t>(position + 1) * rows};
        });
        // The first controller's rows were counted when they were appended, so only those of the
        // others are taken.
        entry.Batch.Take((count - int64_t{1}) * rows);
        entry.Rows = entry.Batch.Rows();
        // Where a position did not match, `FillInputs` may have copied rows that are not its, and the run copies all.
        if (input.Target && count == matchedCount_) {
            entry.Batch.MarkCopied(*input.Target);
        }
    }
    intakes_.resize(count, Intake::Rows);
    // The requests of each run of positions that match whole.
    for (uint32_t first = 1; first < count; ++first) {
        // For Whole, Whole, Inputs, Whole, the loop sets positions 1 to 2 and then 3 to 4, ends
        // excluded. Position 2 is left out, as its requests are made one by one. An empty range
        // sets nothing and moves on by one.
        uint32_t end = allWhole ? count : first;
        while (end < count && matches[end] == Match::Whole) {
            ++end;
        }
        for (const MatchedRequest& request : matchedRequests_) {
            request.Entry->RequestedRows.Set(first, end, request.Expected);
            request.Entry->TotalExpectedRows += int64_t{request.Expected} * (end - first);
        }
        first = end;
    }
    matchedInputs_.clear();
    matchedRequests_.clear();
}

StandardGraphModel::InputEntry& StandardGraphModel::FindInput(NodeName name) {
    for (InputEntry& input : inputs_) {
        if (input.Name.Id == name.Id && input.ResolvedInRun == runNumber_) {
            return input;
        }
    }
    // The name is new, or its entry dates from an earlier run and has to be resolved again.
    return AddInput(name);
}

StandardGraphModel::InputEntry& StandardGraphModel::AddInput(NodeName name) {
    auto found =
        std::find_if(inputs_.begin(), inputs_.end(), [&](const auto& input) { return input.Name.Id == name.Id; });
    if (found == inputs_.end()) {
        // The kept name takes its text from `names_`, not from the caller's pointer, which need
        // not last beyond this call.
        const NodeName kept{name.Id, names_.Find(names_.Add(name.Text))};
        found = inputs_.emplace(found);
        found->Name = kept;
    }
    Resolve(*found);
    return *found;
}

StandardGraphModel::InputEntry& StandardGraphModel::GetInputData(NodeName name) {
    InputEntry& input = FindInput(name);
    // `ClearData` does not reset the flag, so a name that stays missing is reported once and not
    // again in each run.
    if (!input.Node && !std::exchange(input.ReportedMissing, true)) {
        graph_->GetNode(name.Text);  // For its report of a missing component.
        ReportError(this) << "Graph '" << graph_->GetName() << "' has no input named '" << name.Text << "'";
    }
    return input;
}

void StandardGraphModel::Resolve(InputEntry& input) {
    // Stamped even when no node is found, so a missing name costs one lookup a run.
    input.ResolvedInRun = runNumber_;
    input.Node = FindNodeSilently(graph_, input.Name.Text);
    input.Dimension = input.Node ? input.Node->GetOutputDimension() : 0;
}

bool StandardGraphModel::Fits(const InputEntry& input, int32_t columns) const {
    if (columns != input.Dimension) {
        ReportError(this, "AddData")
            << "Data for input '" << input.Name.Text
            << "' does not match expected shape. Expected column count to match input dimension " << input.Dimension
            << ", got " << columns;
    }
    return columns == input.Dimension;
}

RowBatch& StandardGraphModel::BatchOf(InputEntry& input) {
    // The batch is emptied at the first append of a run, when the dimension is known. Callers must
    // update `input.Rows` after appending, or the next call would throw their rows away.
    if (input.Rows == 0) {
        input.Batch.Clear(input.Dimension);
    }
    return input.Batch;
}

void StandardGraphModel::Append(InputEntry& input, IMatrix& data, int32_t rows) {
    // A wrapper's matrix can be read in place, while a foreign one hands its values over row after
    // row through `rowMajor_`, whose storage is reused.
    const auto* wrapper = Cast<MatrixWrapper>(&data);
    if (const int64_t count = int64_t{rows} * input.Dimension; !wrapper || count > INT32_MAX) {
        rowMajor_.resize(static_cast<size_t>(count));
        data.GetBuffer(rowMajor_.data(), static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX)));
        BatchOf(input).AppendRowMajor(rowMajor_.data(), rows);
        input.Rows = input.Batch.Rows();
        input.HasData = true;
        return;
    }
    Append(input, wrapper->GetMatrix());
}

void StandardGraphModel::Append(InputEntry& input, const FloatMatrix& rows) {
    BatchOf(input).Append(rows);
    input.Rows = input.Batch.Rows();
    input.HasData = true;
}

void StandardGraphModel::RequestOutput(uint32_t requester, const char* name, int32_t expectedRows) {
    if (expectedRows < 0) {
        ReportError(this) << "Invalid expected row count";
        return;
    }
    Guard([&] { RequestOutput(requester, {HashString(name), name}, expectedRows); });
}

void StandardGraphModel::RequestOutput(uint32_t requester, NodeName name, int32_t expectedRows) {
    OutputEntry* output = FindRequested(name.Id);
    // The node is looked up only at an output's first request in a run; later requesters find the
    // entry.
    if (!output && !(output = AddRequested(name))) {
        ReportError(this) << "Graph '" << graph_->GetName() << "' does not contain an output node named '" << name.Text
                          << "'";
        return;
    }
    // The largest request of a requester counts. Asking for 2 rows and then 5 adds 2 and then 3 to
    // the total, and a smaller repeat changes nothing. A new requester has `kNone`, which is -1,
    // so even a request for 0 rows is recorded.
    if (const int32_t earlier = output->RequestedRows.Get(requester); expectedRows > earlier) {
        output->RequestedRows.Set(requester, expectedRows);
        output->TotalExpectedRows += expectedRows - std::max(earlier, 0);
    }
}

StandardGraphModel::OutputEntry* StandardGraphModel::FindRequested(uint32_t id) const {
    const auto found =
        std::find_if(requested_.begin(), requested_.end(), [&](auto* output) { return output->Name.Id == id; });
    return found != requested_.end() ? *found : nullptr;
}

StandardGraphModel::OutputEntry* StandardGraphModel::AddRequested(NodeName name) {
    // Looked up before anything is added, so an unknown name leaves no entry.
    ObjectPtr<IGraphNodeInternal> node = graph_->GetNode<IGraphNodeInternal>(name.Text);
    if (!node) {
        return nullptr;
    }
    auto found =
        std::find_if(outputs_.begin(), outputs_.end(), [&](auto& output) { return output->Name.Id == name.Id; });
    if (found == outputs_.end()) {
        const NodeName kept{name.Id, names_.Find(names_.Add(name.Text))};
        // Each entry is allocated separately, so the pointers in `requested_` stay valid when
        // `outputs_` grows.
        found = outputs_.insert(found, std::make_unique<OutputEntry>());
        (*found)->Name = kept;
    }
    requested_.push_back(found->get());
    (*found)->Node = std::move(node);
    // The new output has no values yet, so nothing can be retrieved until the next `Execute`.
    hasResults_ = false;
    return found->get();
}

int32_t StandardGraphModel::GetExpectedRowCount(uint32_t requester, const char* name) {
    if (!name || !*name) {
        return RequesterCounts::kNone;  // A question, not a refusal: no line.
    }
    const OutputEntry* output = FindRequested(HashString(name));
    return output ? output->RequestedRows.Get(requester) : RequesterCounts::kNone;
}

void StandardGraphModel::Execute() {
    // Cleared first, so a run that stops early leaves no results of an earlier one to be handed
    // out.
    hasResults_ = false;
    Guard([&] { RunGraph(); });
}

void StandardGraphModel::RunGraph() {
    for (InputEntry& input : inputs_) {
        // An input known from an earlier run but not fed in this one is resolved too, so that its
        // old rows are taken away below.
        if (input.Node && input.ResolvedInRun != runNumber_) {
            Resolve(input);
        }
        if (!input.Node) {
            continue;
        }
        if (!input.HasData) {
            input.Node->SetValues(nullptr, 0);
        } else if (!Fill(*input.Node, input.Batch, rowSharing_)) {
            return;  // The node's matrix has reported that it cannot hold the batch, and still has its old rows.
        }
    }
    if (requested_.empty()) {
        return;
    }

    operations_.clear();
    // The requested outputs come first in `operations_`, and `results_[i]` is read below as the
    // result of `requested_[i]`. State operations must therefore go behind them.
    for (const OutputEntry* output : requested_) {
        operations_.push_back(output->Node->BuildOperations());
    }
    for (const OutputEntry* output : requested_) {
        output->Node->OnPreExecute();
    }
    graph_->AddStateOperations(operations_);
    if (!context_->ExecuteGraph(operations_, results_)) {
        ReportError(this, "Execute") << "Error retrieving graph output";
        return;
    }

    int64_t pending = 0;
    for (size_t i = 0; i < requested_.size(); ++i) {
        OutputEntry& output = *requested_[i];
        const FloatMatrix& result = *results_[i];
        // Holds only for a result with the same number of rows for each position, such as 2048 for
        // 1024 positions of 2 rows. Without a deferral the product is 0 and the result is copied
        // here.
        if (rowSharing_ && result.Rows() > 1 && result.Rows() == int64_t{deferredPositions_} * deferredRows_) {
            if (output.Values.Resize(result.Shape())) {
                // Points into the context's result, which must stay as it is until
                // `EndResultCopies` drops the pointer.
                output.Pending = &result;
                pending += result.Rows();
            } else {
                output.Values = result;  // Which reports, as the copy would have.
            }
        } else {
            CopyResult(output.Values, result, rowSharing_);
        }
        // Read from the values rather than the result, so it tells what is really there if a copy
        // failed.
        output.Shape = output.Values.Shape();
    }
    // Counts rows over all deferred outputs: two outputs of 2048 rows give 4096. Relaxed order is
    // enough for a mere count; it does not make the copied rows visible to another thread.
    pendingRows_.store(pending, std::memory_order_relaxed);
    graph_->UpdateStateInputs(results_);
    hasResults_ = true;

    for (const OutputEntry* output : requested_) {
        // Only a warning, since `Deliver` checks for each requester whether its rows are there.
        if (output->Shape.Rows != output->TotalExpectedRows) {
            ReportWarning(this, "Execute")
                << "Inconsistent output results for node '" << output->Name.Text << "'. Expected "
                << output->TotalExpectedRows << " rows, but got " << output->Shape.Rows;
        }
    }
}

void StandardGraphModel::RetrieveOutput(uint32_t requester, IGraphModelOutput* output) {
    if (!output) {
        ReportError(this) << "Invalid model output";
        return;
    }
    Guard([&] {
        for (size_t i = 0; hasResults_ && i < requested_.size(); ++i) {
            OutputEntry& result = *requested_[i];
            Deliver(result, requester, [&](MatrixShape shape, int64_t first) { Write(*output, result, shape, first); });
        }
    });
}

void StandardGraphModel::RetrieveOutput(uint32_t requester, GraphController& controller) {
    Guard([&] {
        for (size_t i = 0; hasResults_ && i < requested_.size(); ++i) {
            OutputEntry& result = *requested_[i];
            Deliver(result, requester, [&](MatrixShape shape, int64_t first) {
                // Writes straight to the controller's matrix where it has one, and otherwise asks
                // for it through the interface.
                if (FloatMatrix* target = controller.FindOutputMatrix(result.Name.Id)) {
                    Assign(*target, shape, result.Values, first);
                } else {
                    Write(controller, result, shape, first);
                }
            });
        }
    });
}

// Hands out rows only where that takes no report, no resizing and no cursor. False means that
// nothing was written and `RetrieveOutput` has to do it. Cursors stay where they are, so
// `PassOver` must account for requesters served here.
bool StandardGraphModel::RetrieveQuietly(uint32_t requester, GraphController& controller) const {
    if (!hasResults_ || IsRefused(requester)) {
        return true;  // `RetrieveOutput` would hand it nothing.
    }
    // Where an output's rows go, and where they start in the result; no output where they do not fit.
    struct Found {
        GraphController::OutputRecord* output;
        int64_t start;
    };
    // A negative start marks rows that only the cursor could place, which `find` then turns down.
    constexpr RowSpan kFromCursor{-1, -1};
    const auto find = [&](const OutputEntry& result, int32_t rows) -> Found {
        const RowSpan own = FindOwnRows(requester, result.Shape.Rows, kFromCursor);
        GraphController::OutputRecord* output = controller.FindOutputRecord(result.Name.Id);
        const FloatMatrix* target = output ? output->ReadWriteView->GetWritableMatrix() : nullptr;
        const bool fits = own.Start >= 0 && own.Start + rows <= own.End && target &&
                          target->Shape() == MatrixShape{rows, result.Shape.Columns};
        return {fits ? output : nullptr, own.Start};
    };
    const auto write = [&](const OutputEntry& result, int32_t rows, const Found& found) {
        CopyRows(result.Values, found.start, {rows, result.Shape.Columns}, *controller.TakeOutputMatrix(*found.output));
    };
    if (requested_.size() == 1) {
        // The common case, which looks the output up once.
        const OutputEntry& result = *requested_.front();
        const int32_t rows = result.RequestedRows.Get(requester);
        if (rows == RequesterCounts::kNone) {
            return true;
        }
        const Found found = find(result, rows);
        if (found.output) {
            write(result, rows, found);
        }
        return found.output != nullptr;
    }
    // All of the controller's outputs, or none.
    for (const OutputEntry* result : requested_) {
        // Checked for all outputs before the first is written, because a later `RetrieveOutput`
        // would otherwise hand some of them out twice.
        const int32_t rows = result->RequestedRows.Get(requester);
        if (rows != RequesterCounts::kNone && !find(*result, rows).output) {
            return false;
        }
    }
    for (const OutputEntry* result : requested_) {
        if (const int32_t rows = result->RequestedRows.Get(requester); rows != RequesterCounts::kNone) {
            // The pass above has shown that `find` yields an output here.
            write(*result, rows, find(*result, rows));
        }
    }
    return true;
}

void StandardGraphModel::DeferResultCopies(uint32_t positions, int32_t rows) {
    // Must be set before `Execute`, which decides by these two numbers which results to leave
    // uncopied.
    deferredPositions_ = positions;
    deferredRows_ = rows;
}

void StandardGraphModel::CopyResultRows(uint32_t first, uint32_t end) {
    end = std::min(end, deferredPositions_);
    if (first >= end) {
        return;
    }
    // With 2 rows each, positions 4 to 6 begin at row 8 and cover 4 rows. Threads may copy at once
    // as long as their ranges do not overlap.
    const int64_t begin = int64_t{first} * deferredRows_;
    const auto count = static_cast<int32_t>(int64_t{end} * deferredRows_ - begin);
    int64_t copied = 0;
    for (OutputEntry* output : requested_) {
        if (const FloatMatrix* result = output->Pending) {
            CopyRows(*result, begin, {count, result->Columns()}, output->Values, begin);
            copied += count;
        }
    }
    // Subtracted once for all outputs, so that threads meet at the shared counter once a call.
    pendingRows_.fetch_sub(copied, std::memory_order_relaxed);
}

void StandardGraphModel::EndResultCopies() {
    // Every block copies its rows; should one not have, the whole copy comes here.
    const bool isCopied = pendingRows_.exchange(0, std::memory_order_relaxed) == 0;
    // With nothing pending the count is 0 as well, so this does nothing after a run that deferred
    // no copies.
    for (OutputEntry* output : requested_) {
        if (const FloatMatrix* result = std::exchange(output->Pending, nullptr); result && !isCopied) {
            CopyResult(output->Values, *result, rowSharing_);
        }
    }
    // Ends the deferral, so the next run copies its results at once unless asked again.
    deferredPositions_ = 0;
}

void StandardGraphModel::PassOver(uint32_t first, uint32_t end) {
    for (size_t i = 0; hasResults_ && i < requested_.size(); ++i) {
        // Moves the cursors as `Deliver` would have done: three requesters of 2 rows each move it
        // by 6, and one that asked for nothing counts as 0. Later requesters that depend on the
        // cursor then start at the right row.
        requested_[i]->Cursor += requested_[i]->RequestedRows.Sum(first, end);
    }
}

void StandardGraphModel::Write(IGraphModelOutput& output, const OutputEntry& result, MatrixShape shape, int64_t first) {
    if (const ObjectPtr<IMatrix> target = output.GetOutputRW(result.Name.Id)) {
        Assign(*target, shape, result.Values, first);
    } else {
        ReportError(this, "RetrieveOutput") << "Could not get output matrix for node '" << result.Name.Text << "'";
    }
}

/// Where a controller's rows lie in a result that has a row for each row of the batch. `otherwise` for any other
/// result, for a requester that no manager fed, and when the controller's inputs lie at different places.
StandardGraphModel::RowSpan StandardGraphModel::FindOwnRows(uint32_t requester, int32_t resultRows,
                                                            RowSpan otherwise) const {
    if (requester >= intakes_.size()) {
        return otherwise;
    }
    // Plain values rather than an optional, which the compiler would pass through memory on this hot path.
    bool found = false;
    RowSpan own;
    for (const InputEntry& input : inputs_) {
        // An input with another number of rows than the result says nothing about where a
        // controller's rows lie in it.
        if (input.Rows != resultRows) {
            continue;
        }
        const RowSpan span = requester < input.ControllerRows.size() ? input.ControllerRows[requester] : RowSpan{};
        // An empty span gives way to the next input's: {0, 0} and then {4, 6} give {4, 6}. A
        // further {5, 7} starts elsewhere, so the position is ambiguous and `otherwise` is
        // returned.
        if (!found || own.Start == own.End) {
            own = span;
            found = true;
        } else if (span.Start != span.End && span.Start != own.Start) {
            return otherwise;
        }
    }
    return found ? own : otherwise;
}

template <class Writer>
void StandardGraphModel::Deliver(OutputEntry& result, uint32_t requester, Writer write) {
    const int32_t rows = result.RequestedRows.Get(requester);
    if (rows == RequesterCounts::kNone) {
        return;
    }
    // Falls back on the rows from the cursor to the end, which suits requesters that retrieve in
    // the order of their rows.
    const RowSpan available = FindOwnRows(requester, result.Shape.Rows, {result.Cursor, result.Shape.Rows});
    // Moves on even if the requester has its own span, is refused or finds too few rows, so that
    // the next one's place does not depend on how this one fared.
    result.Cursor += rows;
    if (IsRefused(requester)) {
        return;
    }
    // Starting at row 4, a request for 3 rows needs an end of at least 7; with 6 it is reported
    // and nothing is written. Rows beyond those requested are left out without a report.
    if (available.Start + rows > available.End) {
        ReportError(this, "RetrieveOutput")
            << "Output for node '" << result.Name.Text << "' does not have enough data. Expected at least "
            << available.Start + rows << " rows, got " << available.End
            << ". You may need to specify the expected row count when requesting the output, or if this node reduces "
               "rows, you may need to disable aggregation of controllers.";
        return;
    }
    write(MatrixShape{rows, result.Shape.Columns}, available.Start);
}

}  // namespace Brackenwold

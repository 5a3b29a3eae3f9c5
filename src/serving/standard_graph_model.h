#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "brackenwold/serving.h"
#include "core/string_table.h"
#include "engine/row_sharing.h"
#include "graph/graph_internal.h"
#include "graph/nodes/buffer_input.h"
#include "serving/graph_controller.h"
#include "serving/kept_list.h"
#include "serving/requester_counts.h"
#include "serving/row_batch.h"

namespace Brackenwold {

/// Gathers rows into one batch, runs a graph on it and cuts the results into slices.
///
/// A name is looked up in the graph once in each run, so the model follows a reload. All buffers are kept between runs.
class StandardGraphModel final : public Implements<StandardGraphModel, Object, IStandardGraphModel> {
public:
    static bool ValidateParameters(const StandardGraphModelCInfo& info);
    explicit StandardGraphModel(const StandardGraphModelCInfo& info);

    void ClearData() override;
    void AddData(const char* name, IMatrix* data) override;
    void RequestOutput(uint32_t requester, const char* name, int32_t expectedRows) override;
    void Execute() override;
    void RetrieveOutput(uint32_t requester, IGraphModelOutput* output) override;
    /// `RetrieveOutput` for a controller, which takes the rows into the matrices of its output records.
    void RetrieveOutput(uint32_t requester, GraphController& controller);
    void Reset() override { graph_->ResetNeuronLayers(); }
    ObjectPtr<IGraph> GetGraph() override { return graph_; }
    int32_t GetExpectedRowCount(uint32_t requester, const char* name) override;

    /// `AddData` for all of a controller's inputs, or for none if one doesn't fit, so that the others' rows stay in
    /// step. The model remembers which rows are the controller's. `position` counts from 0 and is its requester key.
    /// With `rowsMustAgree`, inputs of differing row counts don't fit.
    void AddControllerInputs(uint32_t position, const std::vector<ControllerInput>& inputs, bool rowsMustAgree);
    void RequestOutput(uint32_t requester, NodeName name, int32_t expectedRows);

    /// Changes with each `ClearData`.
    uint64_t GetRunNumber() const { return runNumber_; }

    /// The context, where it can share work on the rows of a batch out over workers; null elsewhere.
    Engine::IRowSharing* GetRowSharing() const { return rowSharing_; }
    /// The work of taking one controller's rows or handing it its outputs, in the units of an operation's estimate, for
    /// `IRowSharing`: with this, a run shares the two walks out from some 400 controllers on. Each waits on memory for
    /// about a hundred nanoseconds a controller, but with 256 controllers, sharing them out took longer than walking
    /// them, so this counts less than that.
    static constexpr double kWorkPerController = 160;
    /// The rows of each input that a share of the positions copies on with `FillInputs` at a time: four cache lines
    /// of each column. Copied as soon as they are taken, a thread's rows come from its nearest cache; copied all
    /// at once after its last position, on 4 workers, they took each thread as long as one thread took to copy all.
    static constexpr int32_t kFillRows = 64;

    // Many controllers taken at once, on several threads. Once the first controller of a run has come in at position 0
    // through `AddControllerInputs` and `RequestOutput`, `BeginMatching` makes it the pattern of the next `count - 1`
    // positions. `AddMatching` then looks at a controller at one of them: where its inputs are the first's in names,
    // order and shapes, it copies their rows to their place, and says whether its requests are the first's too, in
    // names and expected rows; otherwise it does nothing. It may run on several threads at once, each for other
    // positions. After it has looked at the positions from `first` to `end`, `FillInputs` may copy their rows on into
    // the inputs, on the same thread, which reads them there from its cache; the run then copies none of them, if all
    // `count` positions matched. A thread that takes a share of the positions copies them every `PositionsPerFill()`,
    // from a multiple of it on, while their rows are still in its nearest cache. `EndMatching` makes the positions of
    // `matches`, from the first on and none of them `Unlike`, part of the run, as if each had come in through the calls
    // above in turn, but for the requests of those that match by their inputs only; with `allWhole`, every one of them
    // after the first matched whole, and `matches` is not read. Nothing else may use the model in between.
    enum class Match : uint8_t { Unlike, Inputs, Whole };
    bool BeginMatching(const GraphController& first, uint32_t count);
    Match AddMatching(uint32_t position, const GraphController& controller) const;
    void FillInputs(uint32_t first, uint32_t end) const;
    /// The positions of `kFillRows` rows, or one where a position has more.
    uint32_t PositionsPerFill() const {
        return static_cast<uint32_t>(std::max(kFillRows / std::max(matchedRows_, 1), 1));
    }
    void EndMatching(std::span<const Match> matches, bool allWhole);

    /// `RetrieveOutput` for a controller that takes its rows quietly: false, with nothing done, where it would report,
    /// give the controller an output or a shape that it lacks, or take rows from where the last requester's ended. It
    /// may run on several threads at once, each for other requesters, while nothing else uses the model.
    bool RetrieveQuietly(uint32_t requester, GraphController& controller) const;
    /// What `RetrieveOutput` leaves for the later requesters, for the requesters from `first` to `end`, which
    /// `RetrieveQuietly` served.
    void PassOver(uint32_t first, uint32_t end);

    // The next `Execute` may leave its copy of each result that has `rows` rows for each of `positions` requesters to
    // the walk that hands them their rows, where the requesters' rows lie at their positions in turn: each thread then
    // copies the rows that it hands out. `CopyResultRows` copies those of the requesters from `first` to `end`, and may
    // run on several threads at once, each for other requesters; `EndResultCopies` copies what is left, if anything,
    // and stops deferring. In between, nothing else may use the model or run its context.
    void DeferResultCopies(uint32_t positions, int32_t rows);
    void CopyResultRows(uint32_t first, uint32_t end);
    void EndResultCopies();

private:
    struct RowSpan {
        int64_t Start = 0;
        int64_t End = 0;

        friend bool operator==(const RowSpan&, const RowSpan&) = default;
    };

    struct InputEntry {
        NodeName Name;
        ObjectPtr<IBufferInputInternal> Node;
        int32_t Dimension = 0;
        uint64_t ResolvedInRun = 0;
        bool ReportedMissing = false;
        RowBatch Batch;  // The pending rows.
        int64_t Rows = 0;
        bool HasData = false;              // Whether any row is more than the zeros that stand in for an empty matrix.
        KeptList<RowSpan> ControllerRows;  // By position.
    };

    struct OutputEntry {
        NodeName Name;
        ObjectPtr<IGraphNodeInternal> Node;  // Null unless requested in this run.
        RequesterCounts RequestedRows;
        int64_t TotalExpectedRows = 0;
        int64_t Cursor = 0;
        // A copy of the result: the context may run again before every requester is served.
        FloatMatrix Values;
        MatrixShape Shape;
        /// The result, while its rows are still to be copied to `Values` by `CopyResultRows`.
        const FloatMatrix* Pending = nullptr;
    };

    enum class Intake : uint8_t { Nothing, Refused, Rows };

    /// What the controllers that `AddMatching` takes share with the first one.
    struct MatchedInput {
        uint32_t Id;
        int32_t Columns;
        InputEntry* Entry;
        FloatMatrix* Room;  // The batch's, which holds the rows of all positions.
        /// The buffer of the input, of the rows of all positions, for `FillInputs`; null where the run fills it.
        FloatMatrix* Target;
    };
    struct MatchedRequest {
        uint32_t Id;
        int32_t Rows;  // As requested.
        int32_t Expected;
        OutputEntry* Entry;
    };

    InputEntry& FindInput(NodeName name);
    /// `FindInput` for a name that is new, or not yet looked up in this run.
    InputEntry& AddInput(NodeName name);
    /// `FindInput`, which also reports, once, a name that the graph lacks.
    InputEntry& GetInputData(NodeName name);
    void Resolve(InputEntry& input);
    bool Fits(const InputEntry& input, int32_t columns) const;
    /// Starts the input's batch when this is its first row in the run.
    static RowBatch& BatchOf(InputEntry& input);
    void Append(InputEntry& input, IMatrix& data, int32_t rows);
    static void Append(InputEntry& input, const FloatMatrix& rows);
    /// The buffer of the input, made `shape` as a run would make it, for `FillInputs`; null where that would allocate,
    /// and where the input is not the library's own.
    static FloatMatrix* TargetOf(InputEntry& input, MatrixShape shape);

    OutputEntry* FindRequested(uint32_t id) const;
    OutputEntry* AddRequested(NodeName name);
    void RunGraph();
    RowSpan FindOwnRows(uint32_t requester, int32_t resultRows, RowSpan otherwise) const;
    /// Whether the requester's rows were refused, so that it gets no output.
    bool IsRefused(uint32_t requester) const {
        return requester < intakes_.size() && intakes_[requester] == Intake::Refused;
    }
    /// Hands the requester its rows of the result through `write(shape, first row)`.
    template <class Writer>
    void Deliver(OutputEntry& result, uint32_t requester, Writer write);
    /// Writes rows of the result into the output's record of it.
    void Write(IGraphModelOutput& output, const OutputEntry& result, MatrixShape shape, int64_t first);

    ObjectPtr<IGraphInternal> graph_;
    ObjectPtr<IEngineContext> context_;
    Engine::IRowSharing* const rowSharing_;  // The context, when it can share rows out.
    StringTable names_;
    std::vector<InputEntry> inputs_;
    std::vector<std::unique_ptr<OutputEntry>> outputs_;
    std::vector<OutputEntry*> requested_;  // In the order of this run's first requests.
    KeptList<Intake> intakes_;             // By position.
    std::vector<int> operations_;
    std::vector<float> rowMajor_;  // For a host's matrix, which gives its values row after row.
    IEngineContext::MatrixList results_;
    std::vector<MatchedInput> matchedInputs_;
    std::vector<MatchedRequest> matchedRequests_;
    int32_t matchedRows_ = 0;         // Of each input of each matched controller.
    uint32_t matchedCount_ = 0;       // The positions that `BeginMatching` was given.
    uint32_t deferredPositions_ = 0;  // Set by `DeferResultCopies`: 0 unless the run defers its copies.
    int32_t deferredRows_ = 0;
    std::atomic<int64_t> pendingRows_ = 0;  // Of the pending results, that no `CopyResultRows` has copied yet.
    uint64_t runNumber_ = 1;
    bool hasResults_ = false;
};

}  // namespace Brackenwold

#include "serving/model_runner.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/index_range.h"
#include "serving/graph_manager.h"
#include "serving/standard_graph_model.h"

// A host's callback may use the controller and so move its lists. Loops that reach one go by index and copy the entry.

namespace Brackenwold {

void ModelRunner::SetModel(IGraphModel* model) {
    model_ = model;
    standardModel_ = Cast<StandardGraphModel>(model);
    ++runs_;
}

ModelRunner::RunId ModelRunner::GetRunId() const {
    return {runs_, standardModel_ ? standardModel_->GetRunNumber() : 0};
}

void ModelRunner::BeginRun(size_t controllerCount) {
    isShared_ = controllerCount > 1;
    ++runs_;
    model_->ClearData();
}

void ModelRunner::AddControllerData(uint32_t position, GraphController& controller, IAgentInternal* agent,
                                    Taken taken) {
    if (taken == Taken::Nothing) {
        controller.BeginRun();
        controller.UpdateInputRowCount();
    }
    if (taken != Taken::Inputs) {
        AddInputs(position, controller);
    }

    const std::vector<OutputRequest>& requests = controller.GetOutputRequests();
    for (size_t i = 0; i < requests.size(); ++i) {
        const OutputRequest request = requests[i];
        const int32_t rows = request.Rows >= 0 ? request.Rows : controller.GetInputRowCount();
        if (rows >= 0) {
            RequestOutput(position, request.Name, rows);
        } else {
            ReportError<GraphManager>() << "Do not have valid expected output row count for node '" << request.Name.Text
                                        << "'. The count could not be estimated because the input buffers have varying "
                                           "row counts. Set the expected count when requesting the output.";
        }
    }
    if (!agent) {
        return;
    }

    if (!requests.empty()) {
        for (const std::string& name : agent->GetActionNodeNames()) {
            RequestOutput(position, {HashString(name.c_str()), name.c_str()}, 1);
        }
    }
    if (controller.HaveNewInputData()) {
        agent->StartNewExperience();
        const std::vector<ControllerInput>& inputs = controller.GetInputs();
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (const FloatMatrix& rows = inputs[i].Matrix->GetMatrix(); rows.Rows() > 0) {
                agent->RecordObservation(inputs[i].Name.Text, FirstRow(rows), rows.Columns());
            }
        }
    }
}

void ModelRunner::DistributeControllerOutput(uint32_t position, GraphController& controller, IAgentInternal* agent) {
    if (standardModel_) {
        standardModel_->RetrieveOutput(position, controller);
    } else {
        model_->RetrieveOutput(position, &controller);
    }
    if (agent && controller.HaveNewInputData()) {
        for (const std::string& name : agent->GetActionNodeNames()) {
            const FloatMatrix* rows = controller.GetDeliveredOutput(HashString(name.c_str()));
            if (rows && rows->Rows() > 0) {
                agent->RecordAction(name.c_str(), FirstRow(*rows), rows->Columns());
            }
        }
    }
    controller.ClearNewInputData();
}

std::atomic<bool>& ModelRunner::OneAtATime() {
    static std::atomic<bool> oneAtATime = false;
    return oneAtATime;
}

bool ModelRunner::RunsTogether(size_t controllerCount) const {
    return standardModel_ && controllerCount >= 2 && controllerCount <= INT32_MAX &&
           !OneAtATime().load(std::memory_order_relaxed);
}

void ModelRunner::RunTogether(std::span<GraphController* const> controllers) {
    const auto count = static_cast<uint32_t>(controllers.size());
    const auto controllerOf = [](GraphController* controller) -> const GraphController& { return *controller; };
    // `serve(position, controller)` from `begin` to the end, in turn.
    const auto serveFrom = [&](uint32_t begin, uint32_t end, bool inputs, auto&& serve) {
        VisitFetchingAhead(controllers.begin() + begin, controllers.begin() + end, inputs, controllerOf,
                           [&](GraphController* controller) { serve(begin++, *controller); });
    };
    // For each block of controllers: `before(begin, end)`, then `serve` for each of them, with `after` for those served
    // since the last call once the next position is a multiple of `every` (where that is not 0 and the walk is shared
    // out), and after the last. A thread that takes the whole walk copies faster once for all of them.
    const auto shareAround = [&](bool inputs, auto&& before, auto&& serve, auto&& after, uint32_t every) {
        const auto range = Engine::IndexRange([&](int64_t from, int64_t to) {
            const auto begin = static_cast<uint32_t>(from);
            const auto end = static_cast<uint32_t>(std::min<int64_t>(to, count));
            if (begin >= end) {
                return;
            }
            before(begin, end);
            uint32_t served = begin;
            uint32_t next = every != 0 && (begin != 0 || end != count) ? (begin / every + 1) * every : end;
            serveFrom(begin, end, inputs, [&](uint32_t at, GraphController& controller) {
                serve(at, controller);
                if (at + 1 == next) {
                    after(served, next);
                    served = std::exchange(next, next + every);
                }
            });
            if (served < end) {
                after(served, end);
            }
        });
        if (Engine::IRowSharing* sharing = standardModel_->GetRowSharing()) {
            sharing->ShareRows(static_cast<int>(count),
                               StandardGraphModel::kWorkPerController * static_cast<double>(count), range);
        } else {
            range.Run(0, count);
        }
    };
    const auto nothing = [](uint32_t, uint32_t) {};
    using Match = StandardGraphModel::Match;

    // Both are written in full below, each element by the thread that serves its controller, and so not filled here.
    matches_.resize(count);
    done_.resize(count);
    AddControllerData(0, *controllers[0], nullptr);
    uint32_t position = 1;
    if (!standardModel_->BeginMatching(*controllers[0], count)) {
        std::fill(matches_.begin(), matches_.end(), Match::Unlike);
    } else {
        matches_[0] = Match::Whole;
        // Only those before the first controller unlike the first one go in here; the blocks stop once they pass it.
        // Each block writes the matches of its own positions, which the calling thread reads below only where some
        // position matched by its inputs alone: it need not fetch the lines that the other threads wrote.
        std::atomic<uint32_t> firstUnlike = count;
        std::atomic<bool> someInputsOnly = false;
        const auto fillInputs = [&](uint32_t begin, uint32_t end) { standardModel_->FillInputs(begin, end); };
        shareAround(
            true, nothing,
            [&](uint32_t at, GraphController& controller) {
                if (at == 0) {
                    return;
                }
                if (at > firstUnlike.load(std::memory_order_relaxed)) {
                    matches_[at] = Match::Unlike;
                    return;
                }
                const Match match = standardModel_->AddMatching(at, controller);
                matches_[at] = match;
                if (match == Match::Unlike) {
                    for (uint32_t seen = firstUnlike.load(std::memory_order_relaxed);
                         at < seen && !firstUnlike.compare_exchange_weak(seen, at, std::memory_order_relaxed);) {
                    }
                    return;
                }
                if (match == Match::Inputs) {
                    someInputsOnly.store(true, std::memory_order_relaxed);
                }
                controller.BeginRun();
                controller.UpdateInputRowCount();
            },
            fillInputs, standardModel_->PositionsPerFill());
        // Every position before the first unlike one was looked at and matched.
        position = std::min(firstUnlike.load(std::memory_order_relaxed), count);
        const bool allWhole = !someInputsOnly.load(std::memory_order_relaxed);
        if (position == count) {
            // Each controller's rows follow the one before's, as many as the first's.
            standardModel_->DeferResultCopies(count, controllers[0]->GetInputRowCount());
        }
        standardModel_->EndMatching(std::span(matches_).first(position), allWhole);
        // The requests that differ from the first controller's, in turn.
        for (uint32_t at = 1; !allWhole && at < position; ++at) {
            if (matches_[at] == Match::Inputs) {
                AddControllerData(at, *controllers[at], nullptr, Taken::Inputs);
            }
        }
    }
    // From the first controller that is unlike the first one on, each in turn.
    serveFrom(position, count, true, [&](uint32_t at, GraphController& controller) {
        AddControllerData(at, controller, nullptr, matches_[at] == Match::Unlike ? Taken::Nothing : Taken::Begun);
    });

    model_->Execute();
    const auto copyResults = [&](uint32_t begin, uint32_t end) { standardModel_->CopyResultRows(begin, end); };
    // Whether a controller was left for the walk in turn below; the results are as a rule taken quietly by all.
    std::atomic<bool> someLeft = false;
    shareAround(
        false, copyResults,
        [&](uint32_t at, GraphController& controller) {
            done_[at] = standardModel_->RetrieveQuietly(at, controller);
            if (done_[at]) {
                controller.ClearNewInputData();
            } else {
                someLeft.store(true, std::memory_order_relaxed);
            }
        },
        nothing, 0);
    standardModel_->EndResultCopies();
    if (!someLeft.load(std::memory_order_relaxed)) {
        standardModel_->PassOver(0, count);
        return;
    }
    for (position = 0; position < count; ++position) {
        const uint32_t first = position;
        while (position < count && done_[position]) {
            ++position;
        }
        standardModel_->PassOver(first, position);
        if (position < count) {
            DistributeControllerOutput(position, *controllers[position], nullptr);
        }
    }
}

void ModelRunner::AddInputs(uint32_t position, const GraphController& controller) {
    const std::vector<ControllerInput>& inputs = controller.GetInputs();
    if (standardModel_) {
        // Uneven inputs admit no estimate, so they would gain this controller nothing and spoil the others' run.
        const std::vector<OutputRequest>& requests = controller.GetOutputRequests();
        const auto isEstimated = [](const OutputRequest& request) { return request.Rows < 0; };
        const bool onlyEstimates = !requests.empty() && std::all_of(requests.begin(), requests.end(), isEstimated);
        standardModel_->AddControllerInputs(position, inputs, isShared_ && onlyEstimates);
        return;
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const ObjectPtr<IMatrix> matrix = inputs[i].Matrix;
        model_->AddData(inputs[i].Name.Text, matrix.Get());
    }
}

void ModelRunner::RequestOutput(uint32_t position, NodeName name, int32_t rows) {
    if (standardModel_) {
        standardModel_->RequestOutput(position, name, rows);
    } else {
        model_->RequestOutput(position, name.Text, rows);
    }
}

const float* ModelRunner::FirstRow(const FloatMatrix& matrix) {
    scratch_.resize(matrix.Columns());
    matrix.GetRows(0, 1, scratch_.data());
    return scratch_.data();
}

}  // namespace Brackenwold

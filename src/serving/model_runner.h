#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "brackenwold/serving.h"
#include "core/scope_guard.h"
#include "serving/graph_controller.h"
#include "serving/standard_graph_model.h"
#include "training/agents/agent_internal.h"

namespace Brackenwold {

/// The steps of one run of a registered model, between its controllers and their agents.
class ModelRunner {
public:
    /// Tells one run from every other.
    struct RunId {
        uint64_t OwnRuns = 0;
        uint64_t ModelRuns = 0;  // A standard model may also be run under another name, or by the host.

        friend bool operator==(const RunId&, const RunId&) = default;
    };

    /// Null for none. It ends any run.
    void SetModel(IGraphModel* model);
    IGraphModel* GetModel() const { return model_.Get(); }
    RunId GetRunId() const;

    // These need a model. `position` is the controller's place in the run, and `agent` may be null.
    void BeginRun(size_t controllerCount);
    /// What of a controller's data a run has taken before `AddControllerData`.
    enum class Taken : uint8_t {
        Nothing,
        Begun,   // The controller has had its `BeginRun` and `UpdateInputRowCount`.
        Inputs,  // Its inputs too.
    };
    void AddControllerData(uint32_t position, GraphController& controller, IAgentInternal* agent,
                           Taken taken = Taken::Nothing);
    void DistributeControllerOutput(uint32_t position, GraphController& controller, IAgentInternal* agent);

    /// Whether `RunTogether` can serve a run of that many controllers.
    bool RunsTogether(size_t controllerCount) const;
    /// Has every run take its controllers one at a time while it lives, so that tests can compare the two ways.
    /// Change it only while nothing runs.
    class ScopedOneAtATime : public ScopedValue<bool> {
    public:
        ScopedOneAtATime() : ScopedValue(OneAtATime(), true) {}
    };
    /// A whole run of controllers that have no agents, after `BeginRun`. The controllers whose inputs are the first's
    /// have their rows placed straight in the batch, with none of the bookkeeping of one at a time (and their requests
    /// too where those are the first's), and those that need no report take their outputs the same way; where the
    /// context shares rows out, both go to the workers. Reports, the other requests, and every controller from the
    /// first whose inputs differ on, come in order on the calling thread, each as in a run of one controller after
    /// the other.
    void RunTogether(std::span<GraphController* const> controllers);

private:
    static std::atomic<bool>& OneAtATime();
    void AddInputs(uint32_t position, const GraphController& controller);
    void RequestOutput(uint32_t position, NodeName name, int32_t rows);
    const float* FirstRow(const FloatMatrix& matrix);

    ObjectPtr<IGraphModel> model_;
    StandardGraphModel* standardModel_ = nullptr;  // `model_`, when it is one.
    uint64_t runs_ = 0;
    bool isShared_ = false;  // Whether this run serves several controllers.
    std::vector<float> scratch_;
    // By position, for `RunTogether`: how each controller's data went in, and whether it took its outputs at once.
    std::vector<StandardGraphModel::Match> matches_;
    std::vector<uint8_t> done_;
};

}  // namespace Brackenwold

/*
 * Runs named graph models for their registered controllers, in groups as time passes or one
 * controller at a time. Each model name owns a list of update groups: the first follows the
 * model's rate, and the others hold one controller with its own period. Controllers and models may
 * be registered in either order. `Update` advances the timers and passes groups that are due to
 * `Run`, which gathers inputs, executes the model and hands out results. Streaming splits the same
 * work into begin, push and end on the same runner, so another run of that model ends a stream.
 */
#include "serving/graph_manager.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

#include "core/exception_barrier.h"
#include "core/object_factory.h"
#include "graph/graph.h"
#include "serving/name_check.h"
#include "serving/standard_graph_model.h"

namespace Brackenwold {
namespace {

/// `visit(slot)` for each slot in order, fetching the controller's inputs, or else outputs, ahead.
template <class Slots, class Visit>
void VisitAhead(const Slots& slots, bool inputs, Visit visit) {
    VisitFetchingAhead(
        slots.begin(), slots.end(), inputs, [](const auto& slot) -> const GraphController& { return *slot.Controller; },
        visit);
}

// NaN fails both comparisons and is refused. `RegisterController` admits `kUpdateWithModel` by a
// test of its own.
bool IsValidRate(float rate) {
    return rate >= 0.0f || rate == kUpdateManually;
}

}  // namespace

GraphManager::UpdateGroup::~UpdateGroup() {
    // The records of thousands of controllers lie far apart, and each release waits for its count alone: the counts
    // are fetched a few slots ahead. Each slot lets its agent go and then its controller, as its own end would.
    constexpr int kAhead = 32;
    auto ahead = Controllers.begin();
    const auto fetch = [&] {
        if (ahead != Controllers.end()) {
            if (const ObjectPtr<GraphController>& next = (ahead++)->Controller) {
                next->PrefetchCount();
            }
        }
    };
    // The first 32 slots are fetched here and one more before each release, so slot 0 goes once
    // slots 0 to 32 were asked for. Past the end of a shorter list `fetch` does nothing.
    for (int i = 0; i < kAhead; ++i) {
        fetch();
    }
    for (ControllerSlot& slot : Controllers) {
        fetch();
        slot.Agent.Reset();
        slot.Controller.Reset();
    }
}

bool GraphManager::ValidateParameters(const GraphManagerCInfo& info) {
    if (!Cast<IEngineContext>(info.Context)) {
        ReportError<GraphManager>() << "Invalid context";
        return false;
    }
    return true;
}

void GraphManager::RegisterController(IGraphController* controller, const char* modelName, float period) {
    // Besides checking the type, this reference keeps the controller alive while
    // `UnregisterController` below drops the one in its old slot.
    const ObjectPtr<GraphController> held = controller;
    if (!held) {
        ReportError(this) << "Invalid controller";
        return;
    }
    if (!CheckName(this, modelName, "Invalid model name. Did you mean to call UnregisterController?")) {
        return;
    }
    if (!IsValidRate(period) && period != kUpdateWithModel) {
        ReportError(this) << "Invalid update rate";
        return;
    }
    // A controller has one registration at most, so registering again moves it. This comes after
    // the checks: a refused call leaves the old registration in place.
    UnregisterController(controller);

    Guard([&] {
        // All that can fail comes before the splices, which cannot.
        const auto model = models_.try_emplace(modelName).first;
        std::list<UpdateGroup>& groups = model->second.Groups;
        std::list<UpdateGroup> ownGroup;
        if (period != kUpdateWithModel) {
            ownGroup.emplace_back().Period = period;
        }
        std::list<ControllerSlot> slot = {{held, nullptr}};
        const auto group = ownGroup.empty() ? groups.begin() : ownGroup.begin();
        // List iterators stay valid when their nodes are spliced into another list, so the group
        // and slot recorded here still hold after both splices below.
        controllers_[controller] = {model, group, slot.begin(), std::nullopt};
        group->Controllers.splice(group->Controllers.end(), slot);
        groups.splice(groups.end(), ownGroup);
        ChangeSlots();
    });
}

void GraphManager::UnregisterController(IGraphController* controller) {
    const auto found = controllers_.find(controller);
    if (found == controllers_.end()) {
        return;
    }
    // A copy, since erasing the index entry destroys the original while its iterators are still
    // needed.
    const Registration registration = found->second;
    controllers_.erase(found);
    // Must come before the slot is erased, because `agents_` holds a plain pointer to it.
    agents_.erase(registration.Slot->Agent.Get());
    registration.Slot->Controller->ClearData();

    std::list<UpdateGroup>& groups = registration.Entry().Groups;
    // The default group stays even when empty, as `Groups.front()` must exist for the model's
    // rate. A group with its own period serves this controller alone and goes with it.
    if (registration.Group == groups.begin()) {
        registration.Group->Controllers.erase(registration.Slot);
    } else {
        groups.erase(registration.Group);
    }
    ChangeSlots();
}

void GraphManager::RegisterAgent(IAgent* agent, IGraphController* controller) {
    // Held before the agent is taken from its former slot, which may own the last reference. That
    // removal stands even if the new controller turns out not to be registered.
    const ObjectPtr<IAgentInternal> held = agent;
    UnregisterAgent(agent);
    if (!held) {
        ReportError(this) << "Invalid agent";
        return;
    }
    const auto found = controllers_.find(controller);
    if (found == controllers_.end()) {
        ReportError(this) << "Controller not registered";
        return;
    }
    Guard([&] {
        ControllerSlot& slot = *found->second.Slot;
        // The slot's address is stable, as list nodes do not move. The new entry goes in before
        // the displaced agent's is erased, so an insertion that throws leaves the slot and its
        // former agent bound.
        agents_[agent] = &slot;
        agents_.erase(slot.Agent.Get());
        slot.Agent = held;
        ChangeSlots();
    });
}

void GraphManager::UnregisterAgent(IAgent* agent) {
    if (!Cast<IAgentInternal>(agent)) {
        ReportError(this) << "Invalid agent";
    } else if (const auto binding = agents_.extract(agent)) {
        binding.mapped()->Agent.Reset();
        ChangeSlots();
    }
}

bool GraphManager::CheckModelArguments(const char* modelName, float rate, SourceLocation where) const {
    if (!CheckName(this, modelName, "Invalid model name", where)) {
        return false;
    }
    if (!IsValidRate(rate)) {
        ReportError(this, where) << "Invalid update rate";
        return false;
    }
    return true;
}

void GraphManager::RegisterModel(IGraphModel* model, const char* modelName, float rate) {
    if (!model) {
        ReportError(this) << "Invalid model";
        return;
    }
    if (!CheckModelArguments(modelName, rate)) {
        return;
    }
    if (ModelEntry* entry = Guard([&] { return &models_[modelName]; })) {
        if (entry->Runner.GetModel()) {
            Report(LogLevel::Info, &typeid(*this), {}) << "Replacing model for '" << modelName << "'";
        }
        entry->Runner.SetModel(model);
        // Only the default group takes the model's rate. Groups with their own period keep it, and
        // no timer is restarted.
        entry->Groups.front().Period = rate;
    }
}

void GraphManager::RegisterModelFromGraph(IGraph* graph, const char* modelName, float rate) {
    if (!graph) {
        ReportError(this) << "Invalid graph";
        return;
    }
    if (!CheckModelArguments(modelName, rate)) {
        return;
    }
    const auto model =
        Guard([&] { return ObjectFactory::CreateObject<StandardGraphModel>(StandardGraphModelCInfo{graph}); });
    if (!model) {
        ReportError(this) << "Could not create standard graph model [Resource: '" << graph->GetResourceName()
                          << "'] [Model Name: '" << modelName << "']";
        return;
    }
    RegisterModel(model.Get(), modelName, rate);
}

void GraphManager::RegisterModelFromGraphResource(const char* resourceName, const char* modelName, float rate) {
    // All the arguments are checked before a graph is created, so a bad model name or rate costs
    // no loading.
    if (!CheckName(this, resourceName, "Invalid resource name. Did you mean to call UnregisterModel?") ||
        !CheckModelArguments(modelName, rate)) {
        return;
    }
    const auto graph = Guard([&] {
        return ObjectFactory::MakeValidObject<Graph>(GraphCInfo{{resourceName}, context_.Get()});
    });
    if (!graph) {
        ReportError(this) << "Could not create graph [Resource: '" << resourceName << "'] [Model Name: '" << modelName
                          << "']";
        return;
    }
    graph->Load(nullptr);
    RegisterModelFromGraph(graph.Get(), modelName, rate);
}

void GraphManager::UnregisterModel(const char* modelName) {
    if (!CheckName(this, modelName, "Invalid model name")) {
        return;
    }
    if (const auto found = models_.find(modelName); found != models_.end()) {
        ModelEntry& entry = found->second;
        entry.Runner.SetModel(nullptr);
        // The entry must outlive its model while controllers remain, since their registrations
        // hold iterators to it. They are served again once a model is registered under the name.
        if (entry.Groups.size() == 1 && entry.Groups.front().Controllers.empty()) {
            models_.erase(found);
        }
    }
}

bool GraphManager::UpdateGroup::Advance(float elapsedTime) {
    if (Period == kUpdateManually) {
        return false;
    }
    // With a period of 0.5 and 0.2 left, an elapsed 1.0 gives -0.8. The group runs, and 0.5 -
    // fmod(0.8, 0.5) leaves 0.2. A period of 0 leaves 0, so the group runs at the next update too.
    Timer -= elapsedTime;
    if (Timer > 0.0f) {
        return false;
    }
    // However many periods were missed, the group runs once and keeps its phase.
    Timer = Period > 0.0f ? Period - std::fmod(-Timer, Period) : 0.0f;
    return true;
}

template <class Slots>
void GraphManager::Run(ModelEntry& entry, const Slots& slots, UpdateGroup* group) {
    ModelRunner& runner = entry.Runner;
    entry.StreamingRowCount = 0;
    runner.BeginRun(slots.size());
    if (group && runner.RunsTogether(slots.size())) {
        // The list is rebuilt only after a slot change. Collecting stops at the first agent, since
        // a group with agents is served one by one below and the partial list is not used.
        if (group->TogetherVersion != slotsVersion_) {
            group->Together.clear();
            group->HasAgents = false;
            for (auto slot = slots.begin(); slot != slots.end() && !group->HasAgents; ++slot) {
                group->Together.push_back(slot->Controller.Get());
                group->HasAgents = slot->Agent != nullptr;
            }
            // Set last, so that a rebuild cut short by an exception is done again at the next run.
            group->TogetherVersion = slotsVersion_;
        }
        if (!group->HasAgents) {
            runner.RunTogether(group->Together);
            return;
        }
    }
    uint32_t position = 0;
    VisitAhead(slots, true, [&](const ControllerSlot& slot) {
        runner.AddControllerData(position++, *slot.Controller, slot.Agent.Get());
    });
    runner.GetModel()->Execute();
    // Both walks number the slots from 0 in the same order, so each controller gets the results
    // for the position where its inputs went in.
    position = 0;
    VisitAhead(slots, false, [&](const ControllerSlot& slot) {
        runner.DistributeControllerOutput(position++, *slot.Controller, slot.Agent.Get());
    });
}

void GraphManager::Update(float elapsedTime) {
    if (!std::isfinite(elapsedTime)) {
        return;
    }
    for (auto& model : models_) {
        ModelEntry& entry = model.second;
        // Timers stand still while there is no model.
        if (!entry.Runner.GetModel()) {
            continue;
        }
        for (UpdateGroup& group : entry.Groups) {
            if (group.Advance(elapsedTime)) {
                Guard([&] { Run(entry, group.Controllers, &group); });
            }
        }
    }
}

// The pointer stays good until this controller is unregistered: an `unordered_map` does not move
// its elements when it grows.
GraphManager::Registration* GraphManager::GetModelAndController(IGraphController* controller) {
    const auto found = controllers_.find(controller);
    if (found == controllers_.end()) {
        ReportError(this) << (Cast<IGraphControllerInternal>(controller) ? "Controller not registered"
                                                                         : "Invalid controller");
        return nullptr;
    }
    if (!found->second.Entry().Runner.GetModel()) {
        ReportWarning(this) << "Controller mapped to '" << found->second.Model->first << "' has no model.";
        return nullptr;
    }
    return &found->second;
}

void GraphManager::UpdateController(IGraphController* controller) {
    if (const Registration* registration = GetModelAndController(controller)) {
        // A span of one slot and no group: the timer is untouched, and the controller is not
        // served through `RunTogether`.
        Guard([&] { Run(registration->Entry(), std::span(&*registration->Slot, 1)); });
    }
}

void GraphManager::BeginStreaming(IGraphController* controller) {
    if (Registration* registration = GetModelAndController(controller)) {
        ModelEntry& entry = registration->Entry();
        entry.StreamingRowCount = 0;
        registration->Slot->Controller->BeginRun();
        Guard([&] { entry.Runner.BeginRun(1); });
        // Read after the runner's `BeginRun`, which advances the run number. Taken earlier, it
        // would never match in `CheckStream`.
        registration->Stream = entry.Runner.GetRunId();
    }
}

bool GraphManager::CheckStream(const Registration& registration, SourceLocation where) const {
    // Replacing the model changes the run id as well, so that also ends a stream. Without a
    // recorded stream there is nothing to compare, and the check passes.
    if (registration.Stream && registration.Stream != registration.Entry().Runner.GetRunId()) {
        ReportError(this, where) << "Model '" << registration.Model->first
                                 << "' had another run since BeginStreaming. The streamed data is lost.";
        return false;
    }
    return true;
}

void GraphManager::PushStreamData(IGraphController* controller) {
    const Registration* registration = GetModelAndController(controller);
    if (!registration || !CheckStream(*registration)) {
        return;
    }
    const ControllerSlot& slot = *registration->Slot;
    Guard([&] { registration->Entry().Runner.AddControllerData(0, *slot.Controller, slot.Agent.Get()); });

    // Read after `AddControllerData`, which updates the controller's row count. A negative count
    // makes the total -1, and it stays so until it is reset. Otherwise the sum stops at
    // `INT32_MAX`: at 2147483640, 100 more rows add only 7.
    int32_t& total = registration->Entry().StreamingRowCount;
    const int32_t rows = slot.Controller->GetInputRowCount();
    total = total < 0 || rows < 0 ? -1 : total + std::min(rows, INT32_MAX - total);
}

int32_t GraphManager::GetStreamingInputRowCount(IGraphController* controller) {
    const Registration* registration = GetModelAndController(controller);
    // The count belongs to the model's entry, not to the controller, and `Run` sets it back to 0.
    return registration ? registration->Entry().StreamingRowCount : 0;
}

void GraphManager::EndStreaming(IGraphController* controller) {
    const Registration* registration = GetModelAndController(controller);
    if (!registration || !CheckStream(*registration)) {
        return;
    }
    ModelEntry& entry = registration->Entry();
    const ControllerSlot& slot = *registration->Slot;
    Guard([&] {
        entry.Runner.GetModel()->Execute();
        // Position 0 is where `PushStreamData` put every piece.
        entry.Runner.DistributeControllerOutput(0, *slot.Controller, slot.Agent.Get());
    });
    entry.StreamingRowCount = 0;
}

void GraphManager::Reset() {
    for (auto& [name, entry] : models_) {
        for (UpdateGroup& group : entry.Groups) {
            // Nothing is left to wait for, so each group that is not updated manually is due at
            // the next update. Registrations, periods and models stay.
            group.Timer = 0.0f;
            for (const ControllerSlot& slot : group.Controllers) {
                slot.Controller->Reset();
            }
        }
        if (IGraphModel* model = entry.Runner.GetModel()) {
            Guard([&] { model->Reset(); });
        }
    }
}

}  // namespace Brackenwold

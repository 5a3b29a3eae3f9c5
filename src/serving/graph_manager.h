#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "brackenwold/serving.h"
#include "core/object.h"
#include "core/report.h"
#include "serving/model_runner.h"

namespace Brackenwold {

class GraphManager final : public Implements<GraphManager, Object, IGraphManager> {
public:
    static bool ValidateParameters(const GraphManagerCInfo& info);
    explicit GraphManager(const GraphManagerCInfo& info) : context_(info.Context) {}

    void RegisterController(IGraphController* controller, const char* modelName, float period) override;
    void UnregisterController(IGraphController* controller) override;
    bool IsControllerRegistered(IGraphController* controller) override { return controllers_.contains(controller); }
    void RegisterAgent(IAgent* agent, IGraphController* controller) override;
    void UnregisterAgent(IAgent* agent) override;
    void RegisterModel(IGraphModel* model, const char* modelName, float rate) override;
    void RegisterModelFromGraph(IGraph* graph, const char* modelName, float rate) override;
    void RegisterModelFromGraphResource(const char* resourceName, const char* modelName, float rate) override;
    void UnregisterModel(const char* modelName) override;
    void Update(float elapsedTime) override;
    void UpdateController(IGraphController* controller) override;
    void BeginStreaming(IGraphController* controller) override;
    void PushStreamData(IGraphController* controller) override;
    int32_t GetStreamingInputRowCount(IGraphController* controller) override;
    void EndStreaming(IGraphController* controller) override;
    void Reset() override;

private:
    // Lists keep the order of registration, and their iterators let the indexes remove an entry at once.

    struct ControllerSlot {
        ObjectPtr<GraphController> Controller;
        ObjectPtr<IAgentInternal> Agent;
    };

    struct UpdateGroup {
        float Period = 0.0f;
        float Timer = 0.0f;  // The time left until the next run.
        std::list<ControllerSlot> Controllers;
        /// Its controllers in order, for a run that serves them together, as they were at `TogetherVersion` of the
        /// manager's slots, and whether one of them had an agent then. A walk over thousands of slots of the list waits
        /// for each one.
        std::vector<GraphController*> Together;
        uint64_t TogetherVersion = 0;
        bool HasAgents = false;

        UpdateGroup() = default;
        UpdateGroup(const UpdateGroup&) = delete;
        UpdateGroup& operator=(const UpdateGroup&) = delete;
        ~UpdateGroup();

        /// Lets the time pass, and says whether the group runs now.
        bool Advance(float elapsedTime);
    };

    struct ModelEntry {
        ModelRunner Runner;
        // The default group, then one for each controller with its own period.
        std::list<UpdateGroup> Groups = std::list<UpdateGroup>(1);
        int32_t StreamingRowCount = 0;
    };

    using ModelTable = std::map<std::string, ModelEntry, std::less<>>;

    struct Registration {
        ModelTable::iterator Model;
        std::list<UpdateGroup>::iterator Group;
        std::list<ControllerSlot>::iterator Slot;
        std::optional<ModelRunner::RunId> Stream;  // The run that the controller's last `BeginStreaming` began.

        ModelEntry& Entry() const { return Model->second; }
    };

    bool CheckModelArguments(const char* modelName, float rate, SourceLocation where = {}) const;
    /// Null, after a report, unless the controller is registered for a model that exists.
    Registration* GetModelAndController(IGraphController* controller);
    /// False, after a report, when another run has taken the place of the controller's stream.
    bool CheckStream(const Registration& registration, SourceLocation where = {}) const;
    /// Serves `slots`: those of `group`, where given, which may serve them together and keeps its list of them until
    /// the slots change, or else the one slot of a controller updated alone.
    template <class Slots>
    void Run(ModelEntry& entry, const Slots& slots, UpdateGroup* group = nullptr);
    /// Once a controller or an agent is registered or unregistered.
    void ChangeSlots() { ++slotsVersion_; }

    ObjectPtr<IContext> context_;
    ModelTable models_;
    std::unordered_map<const IGraphController*, Registration> controllers_;
    std::unordered_map<const IAgent*, ControllerSlot*> agents_;
    /// Counts the changes of the slots, from 1, so that a group's `TogetherVersion` of 0 is never current.
    uint64_t slotsVersion_ = 1;
};

}  // namespace Brackenwold

#pragma once

// Serving: many controllers, one batched run. A host writes each controller's inputs, calls `IGraphManager::Update`
// and reads each controller's outputs. A refused call is logged, returns null where it has a result and changes
// nothing.

#include <cstdint>

#include "brackenwold/agent.h"
#include "brackenwold/context.h"
#include "brackenwold/graph.h"
#include "brackenwold/matrix.h"
#include "brackenwold/object.h"

namespace Brackenwold {

/// As an expected row count: as many rows as the controller's inputs have.
inline constexpr int32_t kEstimateRowCount = -1;
/// As an update period or rate: never by itself, only through `UpdateController` or streaming.
inline constexpr float kUpdateManually = -1.0f;
/// As a controller's update period: at its model's rate, in one run with all others that ask for this.
inline constexpr float kUpdateWithModel = -2.0f;

/// Named input and output matrices. Whatever it returns stays safe to hold, also after the controller is gone.
class BRACKENWOLD_API IGraphInputOutput : public Interface<IGraphInputOutput, IObject> {
public:
    /// A view in which "B" stands for "`name`:B". Once the controller is released, the view refuses every call.
    virtual ObjectPtr<IGraphInputOutput> GetGraphComponent(const char* name) = 0;
    /// The rows for the buffer input `name`, 0 x 0 at first. Calling this marks the controller's data as new.
    virtual ObjectPtr<IMatrix> GetInput(const char* name) = 0;
    /// Asks for that node's output in every later run. A negative count is estimated from the inputs on each run.
    virtual void RequestOutput(const char* name, int32_t expectedRows) = 0;
    /// The rows last delivered for that node, read-only; null, without a log line, before the first.
    virtual ObjectPtr<IMatrix> GetOutput(const char* name) = 0;
};

/// One producer's mailbox to a model.
class BRACKENWOLD_API IGraphController : public Interface<IGraphController, IGraphInputOutput> {
public:
    /// True once after a run delivered output for new data.
    virtual bool HaveNewOutputData() = 0;
};

/// Where a model writes one requester's results. Every controller is one.
class BRACKENWOLD_API IGraphModelOutput : public Interface<IGraphModelOutput, IObject> {
public:
    /// The writable output of a node, by the `HashString` of its name or by the name; 0 x 0 at first. A model asks for
    /// it in each run in which it delivers.
    virtual ObjectPtr<IMatrix> GetOutputRW(uint32_t nameHash) = 0;
    virtual ObjectPtr<IMatrix> GetOutputRW(const char* name) = 0;
};

/// What a manager runs. A run is `ClearData`, any number of `AddData` and `RequestOutput` calls, `Execute`, and one
/// `RetrieveOutput` for each requester in the order in which their rows were added. `requester` is any key.
class BRACKENWOLD_API IGraphModel : public Interface<IGraphModel, IObject> {
public:
    /// Begins a run: forgets the rows and requests of the last one.
    virtual void ClearData() = 0;
    /// Appends a copy of the matrix's rows to the input `name`.
    virtual void AddData(const char* name, IMatrix* data) = 0;
    /// Asks for that many rows of the node `name`. Of repeated requests the largest counts.
    virtual void RequestOutput(uint32_t requester, const char* name, int32_t expectedRows) = 0;
    /// Computes all requested nodes in one batch.
    virtual void Execute() = 0;
    /// Writes the requester's rows of each node that it asked for; nothing after a failed run.
    virtual void RetrieveOutput(uint32_t requester, IGraphModelOutput* output) = 0;
    /// Forgets recurrent state.
    virtual void Reset() = 0;
};

/// The model that runs a graph. Recurrent state belongs to the rows of the batch, not to requesters.
class BRACKENWOLD_API IStandardGraphModel : public Interface<IStandardGraphModel, IGraphModel> {
public:
    virtual ObjectPtr<IGraph> GetGraph() = 0;
    /// What the requester asked of that node since `ClearData`, or -1.
    virtual int32_t GetExpectedRowCount(uint32_t requester, const char* name) = 0;
};

/// Runs models for their controllers, and holds a reference to all that is registered. Callbacks that it reaches, of
/// user models, user agents and the log, must not register or unregister anything with it.
class BRACKENWOLD_API IGraphManager : public Interface<IGraphManager, IObject> {
public:
    /// `period` is `kUpdateWithModel`, `kUpdateManually`, or the time between runs for this controller alone. The model
    /// may be registered later. Registering again first unregisters.
    virtual void RegisterController(IGraphController* controller, const char* modelName, float period) = 0;
    /// Also drops the controller's inputs, requests, outputs and agent.
    virtual void UnregisterController(IGraphController* controller) = 0;
    virtual bool IsControllerRegistered(IGraphController* controller) = 0;

    /// In each run with new data the agent records an experience: the first row of each of the registered controller's
    /// inputs, and of each of the agent's action nodes. An agent has one controller, and a controller one agent.
    virtual void RegisterAgent(IAgent* agent, IGraphController* controller) = 0;
    virtual void UnregisterAgent(IAgent* agent) = 0;

    /// Each replaces any model of that name. `rate` is the time between runs, 0 for every update, or `kUpdateManually`.
    virtual void RegisterModel(IGraphModel* model, const char* modelName, float rate) = 0;
    virtual void RegisterModelFromGraph(IGraph* graph, const char* modelName, float rate) = 0;
    /// The graph is registered even when its assets fail to load.
    virtual void RegisterModelFromGraphResource(const char* resourceName, const char* modelName, float rate) = 0;
    /// Its controllers stay registered to the name.
    virtual void UnregisterModel(const char* modelName) = 0;

    /// Runs each model once for each of its groups of controllers that is due. A time that is not finite is ignored.
    virtual void Update(float elapsedTime) = 0;
    /// Runs the controller's model now, for this controller alone.
    virtual void UpdateController(IGraphController* controller) = 0;

    /// Streaming gathers several batches of one controller's inputs into one run. `EndStreaming` delivers as many rows
    /// as the largest request of any push, or nothing if the model had another run since `BeginStreaming`.
    virtual void BeginStreaming(IGraphController* controller) = 0;
    virtual void PushStreamData(IGraphController* controller) = 0;
    /// The rows pushed so far; -1 once a push had inputs of differing row counts; 0 on failure.
    virtual int32_t GetStreamingInputRowCount(IGraphController* controller) = 0;
    virtual void EndStreaming(IGraphController* controller) = 0;

    /// Makes every group due, empties every controller and resets every model. Registrations stay.
    virtual void Reset() = 0;
};

struct GraphControllerCInfo {};

struct StandardGraphModelCInfo {
    IGraph* Graph = nullptr;  ///< Required.
};

/// One function for each operation of `IGraphModel`, all required. They and `UserData`, which each gets first, must
/// outlive the model. `data` is an `IMatrix` and `output` an `IGraphModelOutput`, borrowed for the call.
struct UserGraphModelCInfo {
    void* UserData = nullptr;
    void (*ClearDataFunction)(void* userData) = nullptr;
    void (*AddDataFunction)(void* userData, const char* name, IObject* data) = nullptr;
    void (*RequestOutputFunction)(void* userData, uint32_t requester, const char* name, int64_t expectedRows) = nullptr;
    void (*ExecuteFunction)(void* userData) = nullptr;
    void (*RetrieveOutputFunction)(void* userData, uint32_t requester, IObject* output) = nullptr;
    void (*ResetFunction)(void* userData) = nullptr;
};

struct GraphManagerCInfo {
    IContext* Context = nullptr;  ///< Required; for the graphs that `RegisterModelFromGraphResource` loads.
};

/// Each gives null, after a log line, when a required field is missing.
BRACKENWOLD_API ObjectPtr<IGraphController> CreateGraphController(const GraphControllerCInfo& info);
BRACKENWOLD_API ObjectPtr<IStandardGraphModel> CreateStandardGraphModel(const StandardGraphModelCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphModel> CreateUserGraphModel(const UserGraphModelCInfo& info);
BRACKENWOLD_API ObjectPtr<IGraphManager> CreateGraphManager(const GraphManagerCInfo& info);

}  // namespace Brackenwold

/*
 * Lets C callers build graph models, controllers and a manager, and run them through handles. The
 * creation functions turn flat records into native ones and end in the C++ factories, which
 * construct the concrete classes with CreateGuarded. The other functions resolve their first
 * handle with Call and forward to one interface method; further object handles are resolved with
 * Hold inside the lambda. Nothing is stored at this level, so each call has to name the manager,
 * model or controller it concerns.
 */
#include "brackenwold/c/serving.h"
#include "brackenwold/serving.h"
#include "capi/boundary.h"
#include "serving/graph_controller.h"
#include "serving/graph_manager.h"
#include "serving/standard_graph_model.h"
#include "serving/user_graph_model.h"

using namespace Brackenwold;

// The qualified name makes this the definition of the function declared in the namespace. Without
// it, the using directive would not help and a separate global function would be defined.
ObjectPtr<IGraphController> Brackenwold::CreateGraphController(const GraphControllerCInfo& info) {
    return CreateGuarded<GraphController>(info);
}

ObjectPtr<IStandardGraphModel> Brackenwold::CreateStandardGraphModel(const StandardGraphModelCInfo& info) {
    return CreateGuarded<StandardGraphModel>(info);
}

// Returns the general IGraphModel, so a user model is driven through the GraphModel functions
// below, while a standard model also has functions of its own.
ObjectPtr<IGraphModel> Brackenwold::CreateUserGraphModel(const UserGraphModelCInfo& info) {
    return CreateGuarded<UserGraphModel>(info);
}

ObjectPtr<IGraphManager> Brackenwold::CreateGraphManager(const GraphManagerCInfo& info) {
    return CreateGuarded<GraphManager>(info);
}

// There is no flat record to read, so CreateFromFlat has no part in this. An empty native record
// goes straight to the factory, and ToFlat turns the resulting pointer into a handle.
Handle GraphController_CreateInstance() {
    return ToFlat(CreateGraphController({}));
}

Handle StandardGraphModel_CreateInstance(const StandardGraphModelCInfoFlat* info) {
    return CreateFromFlat(
        info, [](const auto& flat) { return CreateStandardGraphModel({GetRawPointer<IGraph>(flat.Graph)}); });
}

// Only the two callbacks that take an object need a cast; the others already have the native type,
// so a changed signature there stops the build. The casts silence that check, so a change to the
// parameters of AddDataFunction or RetrieveOutputFunction must be made in both the flat and the
// native record. UserData is copied as a bare pointer.
Handle UserGraphModel_CreateInstance(const UserGraphModelCInfoFlat* info) {
    return CreateFromFlat(info, [](const auto& flat) {
        // A handle is an `IObject*`, so the functions that take one differ in name only.
        return CreateUserGraphModel({
            flat.UserData,
            flat.ClearDataFunction,
            reinterpret_cast<decltype(UserGraphModelCInfo::AddDataFunction)>(flat.AddDataFunction),
            flat.RequestOutputFunction,
            flat.ExecuteFunction,
            reinterpret_cast<decltype(UserGraphModelCInfo::RetrieveOutputFunction)>(flat.RetrieveOutputFunction),
            flat.ResetFunction,
        });
    });
}

Handle GraphManager_CreateInstance(const GraphManagerCInfoFlat* info) {
    return CreateFromFlat(info,
                          [](const auto& flat) { return CreateGraphManager({GetRawPointer<IContext>(flat.Context)}); });
}

int32_t GraphController_HaveNewOutputData(Handle controller) {
    return Call<IGraphController>(controller, [](IGraphController& c) { return c.HaveNewOutputData(); });
}

// This and the next three functions ask for IGraphInputOutput and not IGraphController, although
// the parameter is called controller.
Handle GraphInputOutput_GetGraphComponent(Handle controller, const char* name) {
    return Call<IGraphInputOutput>(controller, [&](IGraphInputOutput& c) { return c.GetGraphComponent(name); });
}

Handle GraphInputOutput_GetInput(Handle controller, const char* name) {
    return Call<IGraphInputOutput>(controller, [&](IGraphInputOutput& c) { return c.GetInput(name); });
}

void GraphInputOutput_RequestOutput(Handle controller, const char* name, int32_t expectedRows) {
    Call<IGraphInputOutput>(controller, [&](IGraphInputOutput& c) { c.RequestOutput(name, expectedRows); });
}

Handle GraphInputOutput_GetOutput(Handle controller, const char* name) {
    return Call<IGraphInputOutput>(controller, [&](IGraphInputOutput& c) { return c.GetOutput(name); });
}

// C has no overloading, so the two forms of GetOutputRW get separate names here. The argument type
// picks the overload: text in this function, a uint32_t hash in the next.
Handle GraphModelOutput_GetOutputRWString(Handle output, const char* name) {
    return Call<IGraphModelOutput>(output, [&](IGraphModelOutput& o) { return o.GetOutputRW(name); });
}

Handle GraphModelOutput_GetOutputRWHash(Handle output, uint32_t nameHash) {
    return Call<IGraphModelOutput>(output, [&](IGraphModelOutput& o) { return o.GetOutputRW(nameHash); });
}

void GraphModel_ClearData(Handle model) {
    Call<IGraphModel>(model, [](IGraphModel& m) { m.ClearData(); });
}

// The temporary that Hold returns lives until the end of the full expression, so the matrix stays
// held for the whole of AddData. Storing only the result of Get in a variable first would drop the
// hold before the call. The same pattern is used for the other object arguments below.
void GraphModel_AddData(Handle model, const char* name, Handle matrix) {
    Call<IGraphModel>(model, [&](IGraphModel& m) { m.AddData(name, Hold<IMatrix>(matrix).Get()); });
}

// The requester number is forwarded unchanged, here as well as in GraphModel_RetrieveOutput and
// StandardGraphModel_GetExpectedRowCount, so a caller has to use the same number to refer to the
// same request.
void GraphModel_RequestOutput(Handle model, uint32_t requester, const char* name, int32_t expectedRows) {
    Call<IGraphModel>(model, [&](IGraphModel& m) { m.RequestOutput(requester, name, expectedRows); });
}

void GraphModel_Execute(Handle model) {
    Call<IGraphModel>(model, [](IGraphModel& m) { m.Execute(); });
}

void GraphModel_RetrieveOutput(Handle model, uint32_t requester, Handle output) {
    Call<IGraphModel>(model,
                      [&](IGraphModel& m) { m.RetrieveOutput(requester, Hold<IGraphModelOutput>(output).Get()); });
}

void GraphModel_Reset(Handle model) {
    Call<IGraphModel>(model, [](IGraphModel& m) { m.Reset(); });
}

Handle StandardGraphModel_GetGraph(Handle model) {
    return Call<IStandardGraphModel>(model, [](IStandardGraphModel& m) { return m.GetGraph(); });
}

// The fallback of -1 stays distinct from a row count of 0.
int64_t StandardGraphModel_GetExpectedRowCount(Handle model, uint32_t requester, const char* name) {
    return Call<IStandardGraphModel>(model, -1,
                                     [&](IStandardGraphModel& m) { return m.GetExpectedRowCount(requester, name); });
}

// The controller is tied to a model by name and not by handle, so the name must match the one used
// when the model is registered.
void GraphManager_RegisterController(Handle manager, Handle controller, const char* modelName, float period) {
    Call<IGraphManager>(manager, [&](IGraphManager& m) {
        m.RegisterController(Hold<IGraphController>(controller).Get(), modelName, period);
    });
}

void GraphManager_UnregisterController(Handle manager, Handle controller) {
    Call<IGraphManager>(manager,
                        [&](IGraphManager& m) { m.UnregisterController(Hold<IGraphController>(controller).Get()); });
}

int32_t GraphManager_IsControllerRegistered(Handle manager, Handle controller) {
    return Call<IGraphManager>(
        manager, [&](IGraphManager& m) { return m.IsControllerRegistered(Hold<IGraphController>(controller).Get()); });
}

// Both temporaries last until RegisterAgent returns, so agent and controller are held together
// during the call.
void GraphManager_RegisterAgent(Handle manager, Handle agent, Handle controller) {
    Call<IGraphManager>(manager, [&](IGraphManager& m) {
        m.RegisterAgent(Hold<IAgent>(agent).Get(), Hold<IGraphController>(controller).Get());
    });
}

void GraphManager_UnregisterAgent(Handle manager, Handle agent) {
    Call<IGraphManager>(manager, [&](IGraphManager& m) { m.UnregisterAgent(Hold<IAgent>(agent).Get()); });
}

// One of three ways to register a model under a name: from a model object here, from a graph in
// the next function, or from the name of a graph resource in the one after it. All three take the
// same name and rate.
void GraphManager_RegisterModel(Handle manager, Handle model, const char* modelName, float rate) {
    Call<IGraphManager>(manager,
                        [&](IGraphManager& m) { m.RegisterModel(Hold<IGraphModel>(model).Get(), modelName, rate); });
}

void GraphManager_RegisterModelFromGraph(Handle manager, Handle graph, const char* modelName, float rate) {
    Call<IGraphManager>(
        manager, [&](IGraphManager& m) { m.RegisterModelFromGraph(Hold<IGraph>(graph).Get(), modelName, rate); });
}

void GraphManager_RegisterModelFromGraphResource(Handle manager, const char* resourceName, const char* modelName,
                                                 float rate) {
    Call<IGraphManager>(manager,
                        [&](IGraphManager& m) { m.RegisterModelFromGraphResource(resourceName, modelName, rate); });
}

// Takes the name alone, so it works the same for all three ways of registering, including those
// where the caller has no model handle.
void GraphManager_UnregisterModel(Handle manager, const char* modelName) {
    Call<IGraphManager>(manager, [&](IGraphManager& m) { m.UnregisterModel(modelName); });
}

void GraphManager_Update(Handle manager, float elapsedTime) {
    Call<IGraphManager>(manager, [&](IGraphManager& m) { m.Update(elapsedTime); });
}

void GraphManager_UpdateController(Handle manager, Handle controller) {
    Call<IGraphManager>(manager,
                        [&](IGraphManager& m) { m.UpdateController(Hold<IGraphController>(controller).Get()); });
}

// The streaming functions each take the manager and the controller again. The manager is the
// target of the call, and the controller is only held while it runs.
void GraphManager_BeginStreaming(Handle manager, Handle controller) {
    Call<IGraphManager>(manager, [&](IGraphManager& m) { m.BeginStreaming(Hold<IGraphController>(controller).Get()); });
}

void GraphManager_PushStreamData(Handle manager, Handle controller) {
    Call<IGraphManager>(manager, [&](IGraphManager& m) { m.PushStreamData(Hold<IGraphController>(controller).Get()); });
}

// Forwards a 64-bit count and names no fallback of its own, unlike
// StandardGraphModel_GetExpectedRowCount.
int64_t GraphManager_GetStreamingInputRowCount(Handle manager, Handle controller) {
    return Call<IGraphManager>(manager, [&](IGraphManager& m) {
        return m.GetStreamingInputRowCount(Hold<IGraphController>(controller).Get());
    });
}

void GraphManager_EndStreaming(Handle manager, Handle controller) {
    Call<IGraphManager>(manager, [&](IGraphManager& m) { m.EndStreaming(Hold<IGraphController>(controller).Get()); });
}

void GraphManager_Reset(Handle manager) {
    Call<IGraphManager>(manager, [](IGraphManager& m) { m.Reset(); });
}

/* Serving: many controllers, one batched run. A host writes each controller's inputs, calls GraphManager_Update and
 * reads each controller's outputs. See brackenwold/c_api.h for the conventions. */
#pragma once

#include "brackenwold/c/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As an expected row count: as many rows as the controller's inputs have. */
#define BRACKENWOLD_ESTIMATE_ROW_COUNT (-1)
/* As an update period or rate: never by itself, only through GraphManager_UpdateController or streaming. */
#define BRACKENWOLD_UPDATE_MANUALLY (-1.0f)
/* As a controller's update period: at its model's rate, in one run with all others that ask for this. */
#define BRACKENWOLD_UPDATE_WITH_MODEL (-2.0f)

/* ---- Controllers ----
 * A controller is one producer's mailbox to a model. The GraphInputOutput_ functions take a controller or a view of
 * one. The matrices and views that they return stay safe to hold, also after the controller is gone. */

BRACKENWOLD_API BrackenwoldHandle GraphController_CreateInstance(void);
/* True once after a run delivered output for new data. */
BRACKENWOLD_API int32_t GraphController_HaveNewOutputData(BrackenwoldHandle controller);

/* A view in which "B" stands for "<name>:B". Once the controller is released, the view refuses every call. */
BRACKENWOLD_API BrackenwoldHandle GraphInputOutput_GetGraphComponent(BrackenwoldHandle controller, const char* name);
/* The matrix of rows for that buffer input, 0 x 0 at first. Calling this marks the controller's data as new. */
BRACKENWOLD_API BrackenwoldHandle GraphInputOutput_GetInput(BrackenwoldHandle controller, const char* name);
/* Asks for that node's output in every later run. A negative count is estimated from the inputs on each run. */
BRACKENWOLD_API void GraphInputOutput_RequestOutput(BrackenwoldHandle controller, const char* name,
                                                    int32_t expectedRows);
/* The read-only matrix of the rows last delivered for that node; null, without a log line, before the first. */
BRACKENWOLD_API BrackenwoldHandle GraphInputOutput_GetOutput(BrackenwoldHandle controller, const char* name);

/* The writable output matrix of a node, by its name or by the MurmurHash2 (seed 0) of its name; 0 x 0 at first. A
 * model asks for it in each run in which it delivers. Every controller is a model output. */
BRACKENWOLD_API BrackenwoldHandle GraphModelOutput_GetOutputRWString(BrackenwoldHandle output, const char* name);
BRACKENWOLD_API BrackenwoldHandle GraphModelOutput_GetOutputRWHash(BrackenwoldHandle output, uint32_t nameHash);

/* ---- Models ----
 * A run is ClearData, any number of AddData and RequestOutput calls, Execute, and one RetrieveOutput for each requester
 * in the order in which their rows were added. `requester` is any key. */

/* Begins a run: forgets the rows and requests of the last one. */
BRACKENWOLD_API void GraphModel_ClearData(BrackenwoldHandle model);
/* Appends a copy of the matrix's rows to the input `name`. */
BRACKENWOLD_API void GraphModel_AddData(BrackenwoldHandle model, const char* name, BrackenwoldHandle matrix);
/* Asks for that many rows of the node `name`. Of repeated requests the largest counts. */
BRACKENWOLD_API void GraphModel_RequestOutput(BrackenwoldHandle model, uint32_t requester, const char* name,
                                              int32_t expectedRows);
/* Computes all requested nodes in one batch. */
BRACKENWOLD_API void GraphModel_Execute(BrackenwoldHandle model);
/* Writes the requester's rows of each node that it asked for to a model output; nothing after a failed run. */
BRACKENWOLD_API void GraphModel_RetrieveOutput(BrackenwoldHandle model, uint32_t requester, BrackenwoldHandle output);
/* Forgets recurrent state. */
BRACKENWOLD_API void GraphModel_Reset(BrackenwoldHandle model);

typedef struct StandardGraphModelCInfoFlat {
    BrackenwoldHandle Graph; /* Required. */
} StandardGraphModelCInfoFlat;

/* The model that runs a graph. Recurrent state belongs to the rows of the batch, not to requesters. */
BRACKENWOLD_API BrackenwoldHandle StandardGraphModel_CreateInstance(const StandardGraphModelCInfoFlat* info);
BRACKENWOLD_API BrackenwoldHandle StandardGraphModel_GetGraph(BrackenwoldHandle model);
/* What the requester asked of that node since GraphModel_ClearData; -1 when it didn't, and on failure. */
BRACKENWOLD_API int64_t StandardGraphModel_GetExpectedRowCount(BrackenwoldHandle model, uint32_t requester,
                                                               const char* name);

/* One function for each GraphModel_ operation, all required. They and UserData, which each gets first and which may be
 * null, must outlive the model. The handles that they get are borrowed for the call. */
typedef struct UserGraphModelCInfoFlat {
    void* UserData;
    void (*ClearDataFunction)(void* userData);
    void (*AddDataFunction)(void* userData, const char* name, BrackenwoldHandle matrix);
    void (*RequestOutputFunction)(void* userData, uint32_t requester, const char* name, int64_t expectedRows);
    void (*ExecuteFunction)(void* userData);
    void (*RetrieveOutputFunction)(void* userData, uint32_t requester, BrackenwoldHandle output);
    void (*ResetFunction)(void* userData);
} UserGraphModelCInfoFlat;

/* A model whose work the host does. */
BRACKENWOLD_API BrackenwoldHandle UserGraphModel_CreateInstance(const UserGraphModelCInfoFlat* info);

/* ---- The graph manager ----
 * It holds a reference to all that is registered. Callbacks that it reaches, of user models, user agents and the log,
 * must not register or unregister anything with it. */

typedef struct GraphManagerCInfoFlat {
    BrackenwoldHandle Context; /* Required; for the graphs that GraphManager_RegisterModelFromGraphResource loads. */
} GraphManagerCInfoFlat;

BRACKENWOLD_API BrackenwoldHandle GraphManager_CreateInstance(const GraphManagerCInfoFlat* info);

/* `period` is BRACKENWOLD_UPDATE_WITH_MODEL, BRACKENWOLD_UPDATE_MANUALLY, or the time between runs for this controller
 * alone. The model may be registered later. Registering again first unregisters. */
BRACKENWOLD_API void GraphManager_RegisterController(BrackenwoldHandle manager, BrackenwoldHandle controller,
                                                     const char* modelName, float period);
/* Also drops the controller's inputs, requests, outputs and agent. */
BRACKENWOLD_API void GraphManager_UnregisterController(BrackenwoldHandle manager, BrackenwoldHandle controller);
BRACKENWOLD_API int32_t GraphManager_IsControllerRegistered(BrackenwoldHandle manager, BrackenwoldHandle controller);

/* In each run with new data the agent records an experience: the first row of each of the registered controller's
 * inputs, and of each of the agent's action nodes. An agent has one controller, and a controller one agent. */
BRACKENWOLD_API void GraphManager_RegisterAgent(BrackenwoldHandle manager, BrackenwoldHandle agent,
                                                BrackenwoldHandle controller);
BRACKENWOLD_API void GraphManager_UnregisterAgent(BrackenwoldHandle manager, BrackenwoldHandle agent);

/* Each replaces any model of that name. `rate` is the time between runs, 0 for every update, or
 * BRACKENWOLD_UPDATE_MANUALLY. A graph resource is registered even when its assets fail to load. */
BRACKENWOLD_API void GraphManager_RegisterModel(BrackenwoldHandle manager, BrackenwoldHandle model,
                                                const char* modelName, float rate);
BRACKENWOLD_API void GraphManager_RegisterModelFromGraph(BrackenwoldHandle manager, BrackenwoldHandle graph,
                                                         const char* modelName, float rate);
BRACKENWOLD_API void GraphManager_RegisterModelFromGraphResource(BrackenwoldHandle manager, const char* resourceName,
                                                                 const char* modelName, float rate);
/* Its controllers stay registered to the name. */
BRACKENWOLD_API void GraphManager_UnregisterModel(BrackenwoldHandle manager, const char* modelName);

/* Runs each model once for each of its groups of controllers that is due. A time that is not finite is ignored. */
BRACKENWOLD_API void GraphManager_Update(BrackenwoldHandle manager, float elapsedTime);
/* Runs the controller's model now, for this controller alone. */
BRACKENWOLD_API void GraphManager_UpdateController(BrackenwoldHandle manager, BrackenwoldHandle controller);

/* Streaming gathers several batches of one controller's inputs into one run. EndStreaming delivers as many rows as the
 * largest request of any push, or nothing if the model had another run since BeginStreaming. */
BRACKENWOLD_API void GraphManager_BeginStreaming(BrackenwoldHandle manager, BrackenwoldHandle controller);
BRACKENWOLD_API void GraphManager_PushStreamData(BrackenwoldHandle manager, BrackenwoldHandle controller);
/* The rows pushed so far; -1 once a push had inputs of differing row counts. */
BRACKENWOLD_API int64_t GraphManager_GetStreamingInputRowCount(BrackenwoldHandle manager, BrackenwoldHandle controller);
BRACKENWOLD_API void GraphManager_EndStreaming(BrackenwoldHandle manager, BrackenwoldHandle controller);

/* Makes every group due, empties every controller and resets every model. Registrations stay. */
BRACKENWOLD_API void GraphManager_Reset(BrackenwoldHandle manager);

#ifdef __cplusplus
}
#endif

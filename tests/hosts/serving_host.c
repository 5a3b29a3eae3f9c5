/* A C99 host serves a model of its own on several schedules, and streams through a component of a graph. */
#include <math.h>
#include <string.h>

#include "brackenwold/c_api.h"
#include "check.h"

/* Runs graph managers against a user model whose callbacks append what they receive to one text,
   so a single string comparison checks which calls came, in what order and with which values.
   CreateManager ties a Calls record to a new manager, which must be released before that record
   goes away. The last check uses a graph loaded from JSON instead of the callbacks, and reaches
   its inner nodes through a view of the controller. */
typedef struct Calls {
    char Text[256];
} Calls;

/* Returns the address of the terminator, so a callback that writes there appends to the trace. */
static char* End(void* calls) {
    return strchr(((Calls*)calls)->Text, '\0');
}

/* Opens a batch with a bracket that OnExecute closes. Requesters served by the batch are written
   after it, as in [In=1 0:Out*1 run]0. */
static void OnClearData(void* calls) {
    strcpy(End(calls), "[");
}

static void OnAddData(void* calls, const char* name, BrackenwoldHandle matrix) {
    sprintf(End(calls), "%s=%g ", name, Matrix_GetValue(matrix, 0, 0));
}

static void OnRequestOutput(void* calls, uint32_t requester, const char* name, int64_t rows) {
    sprintf(End(calls), "%u:%s*%d ", (unsigned)requester, name, (int)rows);
}

static void OnExecute(void* calls) {
    strcpy(End(calls), "run]");
}

static void OnRetrieveOutput(void* calls, uint32_t requester, BrackenwoldHandle output) {
    BrackenwoldHandle matrix = GraphModelOutput_GetOutputRWString(output, "Out");
    Matrix_Resize(matrix, 1, 1);
    /* The value carries the requester's number, so a controller can tell that it got its own
       output: requester 1 reads 101. */
    Matrix_SetValue(matrix, 0, 0, 100.0f + (float)requester);
    Object_Release(matrix);
    sprintf(End(calls), "%u", (unsigned)requester);
}

static void OnReset(void* calls) {
    strcpy(End(calls), "reset");
}

static BrackenwoldHandle CreateManager(BrackenwoldHandle context, Calls* calls, float rate) {
    const GraphManagerCInfoFlat managerInfo = {context};
    const UserGraphModelCInfoFlat modelInfo = {calls,     OnClearData,      OnAddData, OnRequestOutput,
                                               OnExecute, OnRetrieveOutput, OnReset};
    BrackenwoldHandle manager = GraphManager_CreateInstance(&managerInfo);
    BrackenwoldHandle model = UserGraphModel_CreateInstance(&modelInfo);
    GraphManager_RegisterModel(manager, model, "M", rate);
    /* Gives up only this function's reference; the registered model goes on being served by the
       manager. */
    Object_Release(model);
    /* End needs a terminator to find, so the text must be set before the first update. */
    calls->Text[0] = '\0';
    return manager;
}

static void SetInput(BrackenwoldHandle controller, const char* name, float value) {
    BrackenwoldHandle matrix = GraphInputOutput_GetInput(controller, name);
    Matrix_Resize(matrix, 1, 1);
    Matrix_SetValue(matrix, 0, 0, value);
    Object_Release(matrix);
}

static float GetOutput(BrackenwoldHandle controller, const char* name, int64_t row) {
    BrackenwoldHandle matrix = GraphInputOutput_GetOutput(controller, name);
    /* A missing row gives NAN, which equals nothing, so a comparison with an expected value fails
       instead of reading out of range. */
    const float value = row < Matrix_RowCount(matrix) ? Matrix_GetValue(matrix, row, 0) : NAN;
    Object_Release(matrix);
    return value;
}

/* A controller period of -2 follows the model's rate, and -1 means it is not served by updates at
   all. Otherwise the first update serves it, and later ones do so when the summed time reaches the
   next multiple of the period. With a rate of 0.5 the sums 0.2, 0.4, 0.6, 0.8, 0.9, 1.1 serve
   updates one, three and six. */
static void CheckSchedules(BrackenwoldHandle context) {
    const struct {
        float Rate;
        float Period;
        float Elapsed[6];
        const char* Runs; /* Whether the controller is served by each update. */
    } schedules[] = {
        {0.5f, -2, {0.2f, 0.2f, 0.2f, 0.2f, 0.1f, 0.2f}, "101001"},
        {-1, -2, {1, 1, 1, 1, 1, 1}, "000000"},
        {0, -1, {1, 1, 1, 1, 1, 1}, "000000"},
        {-1, 0, {0, 1, 0, -1, 0.5f, 0.5f}, "111001"},
        {-1, 0.5f, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}, "110101"},
        {-1, 0.5f, {0, 3e38f, 0.25f, 0.25f, 10.25f, 0.25f}, "110111"},
        {-1, 0.5f, {0, NAN, INFINITY, -INFINITY, 0.25f, 0.25f}, "100001"},
    };
    /* The later rows cover odd times. With period 0, going back by 1 withholds service until that
       second has been made up. A step of 10.25 serves once, not twenty times, and its remaining
       0.25 counts towards the next period. Steps that are not finite are ignored. */
    for (size_t i = 0; i < sizeof schedules / sizeof *schedules; ++i) {
        Calls calls;
        BrackenwoldHandle manager = CreateManager(context, &calls, schedules[i].Rate);
        BrackenwoldHandle controller = GraphController_CreateInstance();
        GraphManager_RegisterController(manager, controller, "M", schedules[i].Period);
        for (int update = 0; update < 6; ++update) {
            calls.Text[0] = '\0';
            GraphManager_Update(manager, schedules[i].Elapsed[update]);
            /* The trailing 0 is the requester's number. Without it a run of the model with no
               controller, traced as a bare [run], would count as service. */
            CHECK((strstr(calls.Text, "[run]0") != NULL) == (schedules[i].Runs[update] == '1'));
        }
        Object_Release(controller);
        Object_Release(manager);
    }
}

static void CheckOrderOfCalls(BrackenwoldHandle context) {
    const float periods[5] = {0, -2, 0, -2, -2};
    BrackenwoldHandle controllers[5];
    Calls calls;
    BrackenwoldHandle manager = CreateManager(context, &calls, 0);
    for (int i = 0; i < 5; ++i) {
        controllers[i] = GraphController_CreateInstance();
        GraphManager_RegisterController(manager, controllers[i], "M", periods[i]);
        /* Uses the controller's index as input, so the trace shows who was in which batch. */
        SetInput(controllers[i], "In", (float)i);
        GraphInputOutput_RequestOutput(controllers[i], "Out", i == 4 ? 7 : BRACKENWOLD_ESTIMATE_ROW_COUNT);
    }
    GraphManager_UnregisterController(manager, controllers[3]);
    GraphManager_Update(manager, 1);
    /* Controllers 1 and 4 follow the model and share a batch, as requesters 0 and 1. Controllers 0
       and 2 have periods of their own and get one batch each, numbered from 0 again. Controller 3
       was unregistered and does not appear. */
    CHECK(strcmp(calls.Text, "[In=1 0:Out*1 In=4 1:Out*7 run]01[In=0 0:Out*1 run]0[In=2 0:Out*1 run]0") == 0);
    /* Asking clears the flag, so the second call has to answer no. */
    CHECK(GraphController_HaveNewOutputData(controllers[4]) && !GraphController_HaveNewOutputData(controllers[4]));
    CHECK(GetOutput(controllers[4], "Out", 0) == 101);

    for (int i = 0; i < 5; ++i) {
        GraphManager_UnregisterController(manager, controllers[i]);
        Object_Release(controllers[i]);
    }
    calls.Text[0] = '\0';
    GraphManager_Reset(manager);
    GraphManager_Update(manager, 1);
    /* With no controllers left, the model still runs at its own rate. */
    CHECK(strcmp(calls.Text, "reset[run]") == 0);
    Object_Release(manager);
}

static int32_t LoadAsset(const char* name, uint8_t type, BrackenwoldHandle buffer) {
    const char* outer =
        "{\"Name\": \"Outer\", \"Nodes\": ["
        "{\"Name\": \"Arm\", \"Type\": \"GraphComponent\", \"Parameters\": {\"GraphResource\": \"Inner\"}}]}";
    const char* inner =
        "{\"Name\": \"Inner\", \"Nodes\": ["
        "{\"Name\": \"In\", \"Type\": \"BufferInput\", \"Parameters\": {\"Dimension\": 1}},"
        "{\"Name\": \"Out\", \"Type\": \"Multiply\", \"Parameters\": {\"InputA\": \"In\", \"InputB\": \"In\"}}]}";
    /* The outer graph names Inner as its component, so a second load asks for that one and gets
       the other text. */
    const char* text = strcmp(name, "OuterDefinition") == 0 ? outer : inner;
    /* The text is stored as a four-byte length followed by the characters, without a terminator. */
    MemoryBuffer_WriteInt(buffer, (int32_t)strlen(text));
    MemoryBuffer_WriteBuffer(buffer, text, (int64_t)strlen(text));
    return type == BRACKENWOLD_ASSET_JSON ? 1 : -1;
}

static void CheckStreamingThroughAView(BrackenwoldHandle context) {
    const GraphManagerCInfoFlat managerInfo = {context};
    BrackenwoldHandle manager = GraphManager_CreateInstance(&managerInfo);
    BrackenwoldHandle controller = GraphController_CreateInstance();
    BrackenwoldHandle view = GraphInputOutput_GetGraphComponent(controller, "Arm");
    /* Has to precede the registration below, which loads the graph by name. */
    AssetStore_SetHandlers(LoadAsset, NULL);
    GraphManager_RegisterModelFromGraphResource(manager, "Outer", "M", BRACKENWOLD_UPDATE_MANUALLY);
    GraphManager_RegisterController(manager, controller, "M", BRACKENWOLD_UPDATE_MANUALLY);

    GraphManager_BeginStreaming(manager, controller);
    for (int push = 1; push <= 3; ++push) {
        /* The pushes send 2, 3 and 4, and the inner graph squares its input, so rows 0 and 1 hold
           4 and 9. */
        SetInput(view, "In", (float)push + 1);
        GraphInputOutput_RequestOutput(view, "Out", push == 2 ? 2 : 1);
        GraphManager_PushStreamData(manager, controller);
        CHECK(GraphManager_GetStreamingInputRowCount(manager, controller) == push);
    }
    GraphManager_EndStreaming(manager, controller);
    /* The view's Out and the controller's Arm:Out are the same output under two names. */
    CHECK(GetOutput(view, "Out", 0) == 4 && GetOutput(controller, "Arm:Out", 1) == 9);
    CHECK(isnan(GetOutput(view, "Out", 2))); /* The largest request was for two rows. */
    CHECK(GraphManager_GetStreamingInputRowCount(manager, controller) == 0);

    Object_Release(view);
    Object_Release(controller);
    Object_Release(manager);
}

int main(void) {
    BrackenwoldHandle context = Context_CreateInstance(BRACKENWOLD_DEVICE_CPU);
    CheckSchedules(context);
    CheckOrderOfCalls(context);
    CheckStreamingThroughAView(context);
    /* Released last, since the managers of all three checks use this context. */
    Object_Release(context);
    return EXIT_SUCCESS;
}

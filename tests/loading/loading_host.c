/* A host that is not linked to the library loads it, uses it and unloads it again and again, and at last exits with
 * objects alive. Usage: loading_host <library> <device type> */
#include <dlfcn.h>
#include <pthread.h>

#include "brackenwold/c_api.h"
#include "hosts/check.h"

#ifdef __SSE__
#include <xmmintrin.h>
#define FLOAT_MODE() (_mm_getcsr() & ~_MM_EXCEPT_MASK)
#else
#define FLOAT_MODE() 0u
#endif

static const char* libraryPath;
static uint8_t deviceType;
static void* library;

static void* Find(const char* name) {
    void* function = dlsym(library, name);
    CHECK(function);
    return function;
}

#define API(name) ((__typeof__(&name))Find(#name))

enum { ROWS = 64, WIDTH = 256 };

/* Three branches, wide enough to be handed to the workers. */
static const char* const definition =
    "{\"Name\": \"G\", \"Nodes\": ["
    "{\"Name\": \"In\", \"Type\": \"BufferInput\", \"Parameters\": {\"Dimension\": 256}},"
    "{\"Name\": \"A\", \"Type\": \"NeuronLayer\", \"Parameters\": {\"Input\": \"In\", \"Type\": \"LinearNoBias\", "
    "\"NeuronCount\": 256}},"
    "{\"Name\": \"B\", \"Type\": \"NeuronLayer\", \"Parameters\": {\"Input\": \"In\", \"Type\": \"LinearNoBias\", "
    "\"NeuronCount\": 256}},"
    "{\"Name\": \"C\", \"Type\": \"NeuronLayer\", \"Parameters\": {\"Input\": \"In\", \"Type\": \"LinearNoBias\", "
    "\"NeuronCount\": 256}},"
    "{\"Name\": \"Out\", \"Type\": \"Concat\", \"Parameters\": {\"Inputs\": [\"A\", \"B\", \"C\"]}}]}";

static void FailOnAnyLine(int32_t level, const char* text) {
    fputs(text, stderr);
    CHECK(level == BRACKENWOLD_LOG_INFO);
}

/* Loads the library and runs a graph, which it gives. */
static BrackenwoldHandle LoadAndRun(void) {
    static const float values[ROWS * WIDTH];
    EngineSettingsFlat settings;
    library = dlopen(libraryPath, RTLD_NOW);
    CHECK(library);
    API(SetLogHandler)(FailOnAnyLine);
    API(Settings_GetEngineSettings)(&settings);
    CHECK(settings.ThreadCount == 4); /* Nothing is left of the last time. */
    settings.ThreadCount = 3;
    API(Settings_UpdateEngineSettings)(&settings);

    const GraphCInfoFlat info = {NULL, API(Context_CreateInstance)(deviceType)};
    CHECK(API(Context_GetDeviceType)(info.Context) == deviceType);
    BrackenwoldHandle graph = API(Graph_CreateFromDefinition)(&info, definition);
    BrackenwoldHandle input = API(Graph_GetNode)(graph, "In", "BufferInput");
    BrackenwoldHandle output = API(Graph_GetOutputNode)(graph, 0);
    API(BufferInput_SetValues)(input, values, ROWS * WIDTH);
    BrackenwoldHandle result = API(GraphNode_Execute)(output);
    CHECK(API(Matrix_RowCount)(result) == ROWS);

    BrackenwoldHandle done[] = {result, output, input, info.Context};
    for (size_t i = 0; i < sizeof done / sizeof *done; ++i) {
        API(Object_Release)(done[i]);
    }
    return graph;
}

static void* UseAndUnload(void* unused) {
    const unsigned floatMode = FLOAT_MODE();
    BrackenwoldHandle graph = LoadAndRun();
    API(Object_Release)(graph);
    CHECK(FLOAT_MODE() == floatMode);
    CHECK(dlclose(library) == 0);
    CHECK(dlopen(libraryPath, RTLD_NOW | RTLD_NOLOAD) == NULL);
    return unused;
}

static BrackenwoldHandle releasedAtExit;

/* Registered before the library is loaded, so it runs after the library's own static destructors. */
static void ReleaseAtExit(void) {
    API(Object_Release)(releasedAtExit);
}

int main(int argc, char** argv) {
    CHECK(argc == 3);
    libraryPath = argv[1];
    deviceType = (uint8_t)atoi(argv[2]);
    for (int round = 0; round < 3; ++round) {
        pthread_t thread; /* It ends after the library is gone. */
        CHECK(pthread_create(&thread, NULL, UseAndUnload, NULL) == 0 && pthread_join(thread, NULL) == 0);
        UseAndUnload(NULL);
    }

    atexit(ReleaseAtExit);
    releasedAtExit = LoadAndRun();
    API(Context_CreateInstance)(deviceType); /* Never released. */
    return EXIT_SUCCESS;
}

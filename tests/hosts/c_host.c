/* A C99 host drives the runtime services, and keeps its own allocator. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

#include "brackenwold/c_api.h"
#include "check.h"

/* Calls the C interface for matrices, memory buffers, settings and assets, and ends the process at
   the first result that is not as expected. Errors arrive through OnLog, which keeps the newest
   one in lastError; TakeError then tests and clears it, so each expected error has to be taken
   before the next check. The asset handlers share one stored asset, its name and the result they
   return, which CheckAssetHandlers changes between calls to play out success and failure. */
static char lastError[1024];

static void OnLog(int32_t level, const char* text) {
    if (level == BRACKENWOLD_LOG_ERROR) {
        strcpy(lastError, text);
    }
}

/* Clears the text whether or not it matched, so one error can be taken only once. Other tests of
   lastError must come before this call. */
static int TakeError(const char* text) {
    const int found = strstr(lastError, text) != NULL;
    lastError[0] = '\0';
    return found;
}

static void CheckMatrices(void) {
    BrackenwoldHandle matrix = Matrix_CreateInstance(2, 3);
    const float expected[6] = {0, 0, 0, 0, 0, 5};
    float values[6];
    CHECK(Matrix_RowCount(matrix) == 2 && Matrix_ColCount(matrix) == 3 && !Matrix_IsReadOnly(matrix));
    /* The column is 2^32 + 2, yet the value is expected at row 1, column 2, which is element 1 * 3
       + 2 = 5 of the buffer: only the low 32 bits of the index count. */
    Matrix_SetValue(matrix, 1, (INT64_C(1) << 32) + 2, 5);
    Matrix_GetBuffer(matrix, values, 6);
    CHECK(memcmp(values, expected, sizeof values) == 0);

    Matrix_Resize(matrix, -1, 3);
    /* A refused resize leaves size and values alone. The valid one that follows clears the 5, even
       though row 1, column 2 still exists. */
    CHECK(TakeError("Invalid size") && Matrix_GetValue(matrix, 1, 2) == 5);
    Matrix_Resize(matrix, 3, 3);
    Matrix_GetRow(matrix, 1, values, 3);
    CHECK(values[2] == 0);
    CHECK(Matrix_CreateInstance(1 << 20, 1 << 20) == NULL && TakeError("Invalid size"));

    CHECK(Resource_Load(matrix, NULL) == BRACKENWOLD_INVALID_OBJECT);
    /* The prefix is 14 characters long and is compared first, because TakeError empties the text. */
    CHECK(strncmp(lastError, "Resource_Load(", 14) == 0 && TakeError(") - Invalid object\n"));
    Object_AddRef(matrix);
    Object_Release(matrix);
    /* The creator's reference still holds after the extra one is given back, so the matrix can be
       used until the next release. */
    CHECK(Matrix_RowCount(matrix) == 3);
    Object_Release(matrix);
    Object_Release(NULL);
}

static void CheckMemoryBuffers(void) {
    BrackenwoldHandle buffer = MemoryBuffer_CreateInstance();
    MemoryBuffer_WriteBool(buffer, 2);
    MemoryBuffer_WriteInt(buffer, -7);
    MemoryBuffer_WriteFloat(buffer, 0.5f);
    MemoryBuffer_WriteBuffer(buffer, "x", -1);
    CHECK(TakeError("Invalid count -1"));
    MemoryBuffer_SetData(buffer, NULL, 4);
    CHECK(TakeError("Invalid data"));
    /* One byte for the bool and four each for the int and the float make 9, so the two refused
       calls added nothing. The bool written as 2 is stored as 1. */
    CHECK(MemoryBuffer_GetCount(buffer) == 9 && MemoryBuffer_GetData(buffer)[0] == 1);

    MemoryBuffer_ResetReadPosition(buffer);
    CHECK(MemoryBuffer_ReadBool(buffer) == 1);
    CHECK(MemoryBuffer_ReadInt(buffer) == -7);
    CHECK(MemoryBuffer_ReadFloat(buffer) == 0.5f);
    CHECK(MemoryBuffer_ReadInt(buffer) == 0 && TakeError("EndOfStream"));
    Object_Release(buffer);
}

static void CheckSettings(void) {
    EngineSettingsFlat settings = {0, 0};
    /* 2^40 does not fit in 32 bits, so the comparison below fails if the limit is cut short on its
       way in or out. */
    const EngineSettingsFlat changed = {1, INT64_C(1) << 40};
    Settings_GetEngineSettings(&settings);
    CHECK(sizeof settings == 12 && settings.ThreadCount == 4 && settings.CommandBufferWorkLimit == 14680064);
    Settings_UpdateEngineSettings(&changed);
    Settings_UpdateEngineSettings(NULL);
    CHECK(TakeError("Invalid settings object"));
    Settings_GetEngineSettings(&settings);
    CHECK(memcmp(&settings, &changed, sizeof settings) == 0);
}

/* The asset store of this host: one asset, kept in memory. */
static uint8_t stored[4096];
static int64_t storedCount;
static char storedName[64];
static int32_t handlerResult = 1;

static int32_t SaveAsset(const char* name, uint8_t type, BrackenwoldHandle buffer) {
    storedCount = MemoryBuffer_GetCount(buffer);
    CHECK(type == BRACKENWOLD_ASSET_BYTE_STREAM && storedCount <= (int64_t)sizeof stored);
    memcpy(stored, MemoryBuffer_GetData(buffer), (size_t)storedCount);
    strcpy(storedName, name);
    return handlerResult;
}

static int32_t LoadAsset(const char* name, uint8_t type, BrackenwoldHandle buffer) {
    CHECK(type == BRACKENWOLD_ASSET_BYTE_STREAM && strcmp(name, storedName) == 0);
    MemoryBuffer_SetData(buffer, stored, storedCount);
    return handlerResult;
}

static void CheckAssetHandlers(void) {
    const AgentDataStoreCInfoFlat info = {"Store", 10};
    BrackenwoldHandle store;
    BrackenwoldHandle record = MemoryBuffer_CreateInstance();
    AssetStore_SetHandlers(LoadAsset, SaveAsset);

    /* A resource loads when it is made; a failed load is the store's to report. */
    strcpy(storedName, "Store");
    handlerResult = -1;
    /* The handler runs inside this call, so storedName and handlerResult have to be set
       beforehand. */
    store = AgentDataStore_CreateInstance(&info);
    CHECK(Resource_GetLastLoadResult(store) == BRACKENWOLD_ASSET_NOT_FOUND && lastError[0] == '\0');
    CHECK(Serializable_Serialize(store, record) == BRACKENWOLD_SUCCESS);

    /* Only a result above 0 is success. */
    handlerResult = 0;
    CHECK(Resource_Save(store, "_1") == BRACKENWOLD_SAVE_FAILED && TakeError("Error saving asset 'Store_1'"));
    handlerResult = 1;
    CHECK(Resource_Save(store, "_1") == BRACKENWOLD_SUCCESS && strcmp(storedName, "Store_1") == 0);
    /* Saving must hand over the same bytes that Serializable_Serialize wrote to the record. */
    CHECK(storedCount > 0 && storedCount == MemoryBuffer_GetCount(record));
    CHECK(memcmp(stored, MemoryBuffer_GetData(record), (size_t)storedCount) == 0);
    CHECK(Resource_Load(store, "_1") == BRACKENWOLD_SUCCESS);

    /* A record cut short is refused as such, and remembered. */
    --storedCount;
    CHECK(Resource_Load(store, "_1") == BRACKENWOLD_END_OF_STREAM && TakeError("EndOfStream"));
    CHECK(Resource_GetLastLoadResult(store) == BRACKENWOLD_END_OF_STREAM);
    AssetStore_SetHandlers(NULL, NULL);

    Object_Release(record);
    Object_Release(store);
}

static void CheckAllocatorIsTheSystems(const char* symbol) {
    Dl_info owner;
    /* Looks up the symbol as the whole process sees it and asks which loaded file owns it. The
       library must not replace the host's allocation functions. */
    CHECK(dladdr(dlsym(RTLD_DEFAULT, symbol), &owner));
    CHECK(!strstr(owner.dli_fname, "mimalloc") && !strstr(owner.dli_fname, "libbrackenwold"));
}

int main(void) {
    /* Comes first, since the checks below read their errors from lastError. */
    SetLogHandler(OnLog);
    CheckMatrices();
    CheckMemoryBuffers();
    CheckSettings();
    CheckAssetHandlers();
    CheckAllocatorIsTheSystems("malloc");
    CheckAllocatorIsTheSystems("_Znwm"); /* operator new */
    return EXIT_SUCCESS;
}

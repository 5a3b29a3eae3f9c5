/* A C99 host drives the runtime services, and keeps its own allocator. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

#include "brackenwold/c_api.h"
#include "check.h"

static char lastError[1024];

static void OnLog(int32_t level, const char* text) {
    if (level == BRACKENWOLD_LOG_ERROR) {
        strcpy(lastError, text);
    }
}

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
    Matrix_SetValue(matrix, 1, (INT64_C(1) << 32) + 2, 5);
    Matrix_GetBuffer(matrix, values, 6);
    CHECK(memcmp(values, expected, sizeof values) == 0);

    Matrix_Resize(matrix, -1, 3);
    CHECK(TakeError("Invalid size") && Matrix_GetValue(matrix, 1, 2) == 5);
    Matrix_Resize(matrix, 3, 3);
    Matrix_GetRow(matrix, 1, values, 3);
    CHECK(values[2] == 0);
    CHECK(Matrix_CreateInstance(1 << 20, 1 << 20) == NULL && TakeError("Invalid size"));

    CHECK(Resource_Load(matrix, NULL) == BRACKENWOLD_INVALID_OBJECT);
    CHECK(strncmp(lastError, "Resource_Load(", 14) == 0 && TakeError(") - Invalid object\n"));
    Object_AddRef(matrix);
    Object_Release(matrix);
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
    const EngineSettingsFlat changed = {1, INT64_C(1) << 40};
    Settings_GetEngineSettings(&settings);
    CHECK(sizeof settings == 12 && settings.ThreadCount == 4 && settings.CommandBufferWorkLimit == 14680064);
    Settings_UpdateEngineSettings(&changed);
    Settings_UpdateEngineSettings(NULL);
    CHECK(TakeError("Invalid settings object"));
    Settings_GetEngineSettings(&settings);
    CHECK(memcmp(&settings, &changed, sizeof settings) == 0);
}

static void CheckAllocatorIsTheSystems(const char* symbol) {
    Dl_info owner;
    CHECK(dladdr(dlsym(RTLD_DEFAULT, symbol), &owner));
    CHECK(!strstr(owner.dli_fname, "mimalloc") && !strstr(owner.dli_fname, "libbrackenwold"));
}

int main(void) {
    SetLogHandler(OnLog);
    CheckMatrices();
    CheckMemoryBuffers();
    CheckSettings();
    CheckAllocatorIsTheSystems("malloc");
    CheckAllocatorIsTheSystems("_Znwm"); /* operator new */
    return EXIT_SUCCESS;
}

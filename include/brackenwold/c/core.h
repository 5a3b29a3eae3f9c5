/* Handles, logging, settings, matrices, memory buffers and persistence. See brackenwold/c_api.h for the conventions. */
#pragma once

#include <stdint.h>

#include "brackenwold/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Objects ---- */

typedef struct BrackenwoldObject* BrackenwoldHandle;

/* Add and drop a reference; the last one destroys the object. Both ignore a null handle. */
BRACKENWOLD_API void Object_AddRef(BrackenwoldHandle object);
BRACKENWOLD_API void Object_Release(BrackenwoldHandle object);

/* ---- Logging ---- */

enum { BRACKENWOLD_LOG_INFO = 0, BRACKENWOLD_LOG_WARNING = 1, BRACKENWOLD_LOG_ERROR = 2 };

/* Hands every line, newline included and cut at 1023 characters, to `handler`; null removes it. Lines always reach
 * standard output too. The handler runs on the thread that reports, which may be a worker, and never on two threads
 * at once. It may call into the library, but must not wait for another thread that does. */
BRACKENWOLD_API void SetLogHandler(void (*handler)(int32_t level, const char* text));

/* ---- Settings ---- */

#pragma pack(push, 4)
typedef struct EngineSettingsFlat {
    int32_t ThreadCount;            /* CPU worker threads; with 1 or less there are none. Recommended: 4. */
    int64_t CommandBufferWorkLimit; /* GPU work per command buffer. Recommended: 14680064. */
} EngineSettingsFlat;
#pragma pack(pop)

/* Copy the process-wide settings out, and replace them as a whole. */
BRACKENWOLD_API void Settings_GetEngineSettings(EngineSettingsFlat* settings);
BRACKENWOLD_API void Settings_UpdateEngineSettings(const EngineSettingsFlat* settings);

/* ---- Matrices ----
 * Only the low 32 bits of an index or a size count. A bad index, size or capacity is logged and changes nothing. */

/* A writable matrix of zeros. */
BRACKENWOLD_API BrackenwoldHandle Matrix_CreateInstance(int64_t rows, int64_t columns);
/* Results of graph nodes are read-only: they refuse Matrix_SetValue and Matrix_Resize. */
BRACKENWOLD_API int32_t Matrix_IsReadOnly(BrackenwoldHandle matrix);
BRACKENWOLD_API int64_t Matrix_RowCount(BrackenwoldHandle matrix);
BRACKENWOLD_API int64_t Matrix_ColCount(BrackenwoldHandle matrix);
/* An index out of range yields a meaningless value and is not logged. */
BRACKENWOLD_API float Matrix_GetValue(BrackenwoldHandle matrix, int64_t row, int64_t column);
/* Copy one row, or all values row after row, into `buffer`, which has room for `count` floats. */
BRACKENWOLD_API void Matrix_GetRow(BrackenwoldHandle matrix, int64_t row, float* buffer, int32_t count);
BRACKENWOLD_API void Matrix_GetBuffer(BrackenwoldHandle matrix, float* buffer, int32_t count);
BRACKENWOLD_API void Matrix_SetValue(BrackenwoldHandle matrix, int64_t row, int64_t column, float value);
/* A new size sets every value to 0; the same size keeps the values. */
BRACKENWOLD_API void Matrix_Resize(BrackenwoldHandle matrix, int64_t rows, int64_t columns);

/* ---- Memory buffers ----
 * Little-endian byte streams. Writes append; reads start at the read position, which is unset until
 * MemoryBuffer_ResetReadPosition or MemoryBuffer_SetData. A read past the end is logged, yields 0 and consumes
 * nothing. A negative count, or null data with a positive one, is logged and changes nothing. */

/* An empty buffer. */
BRACKENWOLD_API BrackenwoldHandle MemoryBuffer_CreateInstance(void);
BRACKENWOLD_API void MemoryBuffer_ResetReadPosition(BrackenwoldHandle buffer);
/* Removes all bytes and leaves the read position where it is. */
BRACKENWOLD_API void MemoryBuffer_ClearData(BrackenwoldHandle buffer);
/* The content, valid until the buffer's next change, and its size in bytes. */
BRACKENWOLD_API const uint8_t* MemoryBuffer_GetData(BrackenwoldHandle buffer);
BRACKENWOLD_API int64_t MemoryBuffer_GetCount(BrackenwoldHandle buffer);
/* Replaces the content by a copy of `data` and resets the read position. */
BRACKENWOLD_API void MemoryBuffer_SetData(BrackenwoldHandle buffer, const void* data, int64_t count);
BRACKENWOLD_API float MemoryBuffer_ReadFloat(BrackenwoldHandle buffer);
BRACKENWOLD_API void MemoryBuffer_WriteFloat(BrackenwoldHandle buffer, float value);
/* A truth value takes one byte. Anything but 0 is written as true. */
BRACKENWOLD_API int32_t MemoryBuffer_ReadBool(BrackenwoldHandle buffer);
BRACKENWOLD_API void MemoryBuffer_WriteBool(BrackenwoldHandle buffer, int32_t value);
BRACKENWOLD_API int32_t MemoryBuffer_ReadInt(BrackenwoldHandle buffer);
BRACKENWOLD_API void MemoryBuffer_WriteInt(BrackenwoldHandle buffer, int32_t value);
/* Copies the next `count` bytes out, or nothing when fewer remain. */
BRACKENWOLD_API void MemoryBuffer_ReadBuffer(BrackenwoldHandle buffer, void* target, int64_t count);
BRACKENWOLD_API void MemoryBuffer_WriteBuffer(BrackenwoldHandle buffer, const void* source, int64_t count);

/* ---- Persistence ---- */

/* Result codes. */
enum {
    BRACKENWOLD_SUCCESS = 0,
    BRACKENWOLD_SAVE_FAILED = 1,                  /* The asset store could not save. */
    BRACKENWOLD_END_OF_STREAM = 2,                /* The record is cut short, or claims more than it holds. */
    BRACKENWOLD_UNSUPPORTED = 3,                  /* The object cannot read a record. */
    BRACKENWOLD_INVALID_DATA = 4,                 /* The stored data cannot be used. */
    BRACKENWOLD_NO_RESOURCE_NAME = 6,             /* There is no name to load or save under. */
    BRACKENWOLD_INVALID_OBJECT = 7,               /* The object is invalid, or not of the stored kind. */
    BRACKENWOLD_INVALID_BUFFER = 8,               /* The handle is no memory buffer. */
    BRACKENWOLD_COUNT_MISMATCH = 12,              /* The record holds another number of tensors. */
    BRACKENWOLD_SHAPE_MISMATCH = 13,              /* A stored tensor has another shape. */
    BRACKENWOLD_SERIALIZABLE_COUNT_MISMATCH = 15, /* The record holds another number of nodes. */
    BRACKENWOLD_NODE_MISSING = 16,                /* The record names a node that the graph lacks. */
    BRACKENWOLD_ASSET_NOT_FOUND = 17
};

/* Append the object's record to a memory buffer, and read it from the read position. Both give a result code.
 * docs/stored-formats.md describes the records, and what one that is refused leaves behind. */
BRACKENWOLD_API int32_t Serializable_Serialize(BrackenwoldHandle object, BrackenwoldHandle buffer);
BRACKENWOLD_API int32_t Serializable_Deserialize(BrackenwoldHandle object, BrackenwoldHandle buffer);

/* Empty when the resource has no name. */
BRACKENWOLD_API const char* Resource_GetResourceName(BrackenwoldHandle resource);
/* The result code of the last load, which may be that of its creation; BRACKENWOLD_SUCCESS before the first. */
BRACKENWOLD_API int32_t Resource_GetLastLoadResult(BrackenwoldHandle resource);
/* Load and save the asset named by the resource name followed by `suffix`, which may be null. Both give a result
 * code. With the default store, a failed save leaves the earlier asset whole. */
BRACKENWOLD_API int32_t Resource_Load(BrackenwoldHandle resource, const char* suffix);
BRACKENWOLD_API int32_t Resource_Save(BrackenwoldHandle resource, const char* suffix);

enum {
    BRACKENWOLD_ASSET_JSON = 0,       /* The buffer holds the text's 32-bit length, then the text. */
    BRACKENWOLD_ASSET_BYTE_STREAM = 1 /* The buffer holds the asset's bytes. */
};

/* Fills the memory buffer with the named asset, or stores its content as that asset. A result above 0 is success. It
 * runs on the thread that loads or saves, and borrows the buffer for the call. */
typedef int32_t (*BrackenwoldAssetHandler)(const char* name, uint8_t type, BrackenwoldHandle buffer);

/* Replaces both handlers; not while another thread loads or saves. A null handler leaves that direction to the
 * default store, which takes the name as a file path and, unless it holds a dot, appends ".json" or ".vorn". */
BRACKENWOLD_API void AssetStore_SetHandlers(BrackenwoldAssetHandler load, BrackenwoldAssetHandler save);

#ifdef __cplusplus
}
#endif

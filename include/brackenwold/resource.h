#pragma once

#include <cstdint>

#include "brackenwold/memory_buffer.h"
#include "brackenwold/object.h"

namespace Brackenwold {

/// The outcome of serializing, deserializing, loading or saving.
enum class ResultCode : uint8_t {
    Success = 0,
    SaveFailed = 1,                  ///< The asset store could not save.
    EndOfStream = 2,                 ///< The record is cut short, or claims more than it holds.
    Unsupported = 3,                 ///< The object cannot read a record.
    InvalidData = 4,                 ///< The stored data cannot be used.
    NoResourceName = 6,              ///< There is no name to load or save under.
    InvalidObject = 7,               ///< The object is invalid, or not of the stored kind.
    InvalidBuffer = 8,               ///< The buffer is null or was not made by `CreateMemoryBuffer`.
    CountMismatch = 12,              ///< The record holds another number of tensors.
    ShapeMismatch = 13,              ///< A stored tensor has another shape.
    SerializableCountMismatch = 15,  ///< The record holds another number of nodes.
    NodeMissing = 16,                ///< The record names a node that the graph lacks.
    AssetNotFound = 17,
};

/// An object whose state can be written to a buffer and read back. The buffer is borrowed for the call.
/// docs/stored-formats.md describes the records, and what one that is refused leaves behind.
class BRACKENWOLD_API ISerializable : public Interface<ISerializable, IObject> {
public:
    /// Appends the object's record.
    virtual ResultCode Serialize(IMemoryBuffer* buffer) = 0;
    /// Reads the object's record from the read position.
    virtual ResultCode Deserialize(IMemoryBuffer* buffer) = 0;
};

/// An object that loads and saves itself through the asset store, under its resource name followed by a suffix.
class BRACKENWOLD_API IResource : public Interface<IResource, ISerializable> {
public:
    /// Owned by the object; empty when it has no name.
    virtual const char* GetResourceName() const = 0;
    /// That of the last `Load`, which may be the factory's; `Success` before the first.
    virtual ResultCode GetLastLoadResult() const = 0;
    /// Reads the asset. `suffix` may be null.
    virtual ResultCode Load(const char* suffix) = 0;
    /// Writes the asset. `suffix` may be null. With the default store, a failed save leaves the earlier asset whole.
    virtual ResultCode Save(const char* suffix) = 0;
};

/// The head of every resource's creation info.
struct ResourceCInfo {
    const char* ResourceName = nullptr;  ///< Copied. Null or empty for none.
};

enum class AssetType : uint8_t {
    Json,        ///< The buffer holds the text as `IMemoryBuffer::WriteString` writes it.
    ByteStream,  ///< The buffer holds the asset's bytes.
};

/// Fills the buffer with the named asset, or stores the buffer's content as it. True on success. It runs on the
/// thread that loads or saves, and borrows the buffer for the call.
using AssetHandler = bool (*)(const char* name, AssetType type, IMemoryBuffer* buffer);

/// Replaces both handlers; not while another thread loads or saves. A null handler leaves that direction to the
/// default store, which takes the name as a file path and, unless it holds a dot, appends ".json" or ".vorn".
BRACKENWOLD_API void SetAssetStoreHandlers(AssetHandler load, AssetHandler save);

}  // namespace Brackenwold

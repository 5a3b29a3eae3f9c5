#pragma once

#include <functional>

#include "brackenwold/resource.h"
#include "core/memory_buffer.h"

namespace Brackenwold {

/// Named assets, served by the host's handlers or else by whole files.
class AssetStore {
public:
    using Handler = std::function<bool(const char* name, AssetType type, IMemoryBuffer* buffer)>;

    /// An empty handler leaves that direction to the default store.
    static void SetHandlers(Handler load, Handler save);

    /// A buffer that is ready to read, or null.
    static ObjectPtr<MemoryBuffer> LoadAsset(const char* name, AssetType type);
    static bool SaveAsset(const char* name, AssetType type, MemoryBuffer& buffer);

private:
    static bool DefaultLoadAsset(const char* name, AssetType type, MemoryBuffer& buffer);
    static bool DefaultSaveAsset(const char* name, AssetType type, MemoryBuffer& buffer);
};

}  // namespace Brackenwold

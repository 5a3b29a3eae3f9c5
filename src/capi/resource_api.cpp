/*
 * Exposes serialization, resources and the asset store handlers to C callers. Functions that take
 * a handle go through Call to reach the interface, while both handler setters end in the same
 * AssetStore::SetHandlers, one with C++ callables and one with wrapped C function pointers.
 */
#include "brackenwold/c/core.h"
#include "brackenwold/resource.h"
#include "capi/boundary.h"
#include "core/asset_store.h"

using namespace Brackenwold;

namespace {

// A null pointer has to become an empty handler, because AssetStore tests for emptiness before it
// falls back to its own file routines. The C result counts as success only above zero: 1 succeeds,
// 0 and -1 fail.
AssetStore::Handler WrapHandler(BrackenwoldAssetHandler handler) {
    if (!handler) {
        return nullptr;
    }
    return [handler](const char* name, AssetType type, IMemoryBuffer* buffer) {
        return handler(name, static_cast<uint8_t>(type), AsHandle(buffer)) > 0;
    };
}

}  // namespace

void Brackenwold::SetAssetStoreHandlers(AssetHandler load, AssetHandler save) {
    AssetStore::SetHandlers(load, save);
}

// Both handlers are replaced together, so a null argument puts that direction back on the default
// files.
void AssetStore_SetHandlers(BrackenwoldAssetHandler load, BrackenwoldAssetHandler save) {
    AssetStore::SetHandlers(WrapHandler(load), WrapHandler(save));
}

int32_t Serializable_Serialize(Handle object, Handle buffer) {
    return Call<ISerializable>(object,
                               [&](ISerializable& s) { return s.Serialize(Hold<IMemoryBuffer>(buffer).Get()); });
}

int32_t Serializable_Deserialize(Handle object, Handle buffer) {
    return Call<ISerializable>(object,
                               [&](ISerializable& s) { return s.Deserialize(Hold<IMemoryBuffer>(buffer).Get()); });
}

const char* Resource_GetResourceName(Handle resource) {
    return Call<IResource>(resource, [](IResource& r) { return r.GetResourceName(); });
}

int32_t Resource_GetLastLoadResult(Handle resource) {
    return Call<IResource>(resource, [](IResource& r) { return r.GetLastLoadResult(); });
}

int32_t Resource_Load(Handle resource, const char* suffix) {
    return Call<IResource>(resource, [&](IResource& r) { return r.Load(suffix); });
}

int32_t Resource_Save(Handle resource, const char* suffix) {
    return Call<IResource>(resource, [&](IResource& r) { return r.Save(suffix); });
}

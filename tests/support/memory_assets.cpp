/*
 * Stands in for the asset store by registering two handlers that read and write the map of the
 * current instance.
 */
#include "support/memory_assets.h"

namespace Brackenwold::Testing {
namespace {

MemoryAssets* current = nullptr;

bool Load(const char* name, AssetType /*type*/, IMemoryBuffer* buffer) {
    // The handlers are plain functions without a context argument, so they reach the instance
    // through this pointer.
    const auto found = current->Assets.find(name);
    if (found == current->Assets.end()) {
        return false;
    }
    buffer->SetData(found->second.data(), found->second.size());
    return true;
}

bool Save(const char* name, AssetType /*type*/, IMemoryBuffer* buffer) {
    if (current->FailSaves) {
        return false;
    }
    current->Assets[name] = BytesOf(*buffer);
    return true;
}

}  // namespace

MemoryAssets::MemoryAssets() {
    current = this;
    SetAssetStoreHandlers(&Load, &Save);
}

MemoryAssets::~MemoryAssets() {
    // The handlers go first, since both use current unchecked.
    SetAssetStoreHandlers(nullptr, nullptr);
    current = nullptr;
}

void MemoryAssets::AddJson(const std::string& name, const std::string& text) {
    const ObjectPtr<IMemoryBuffer> buffer = CreateMemoryBuffer();
    // Written through a buffer, so the asset has the form that WriteString gives it.
    buffer->WriteString(text.c_str());
    Assets[name] = BytesOf(*buffer);
}

}  // namespace Brackenwold::Testing

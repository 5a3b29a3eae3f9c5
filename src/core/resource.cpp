/*
 * Moves an object's state between a `MemoryBuffer` and the asset store under one name, the
 * resource's own plus an optional suffix. `Load` and `Save` wrap the virtual `LoadResource` and
 * `SaveResource`, which here call `Deserialize` and `Serialize`.
 */
#include "core/resource.h"

#include "core/asset_store.h"
#include "core/exception_barrier.h"
#include "core/object_factory.h"
#include "core/report.h"

namespace Brackenwold {

Resource::Resource(const ResourceCInfo& info) : resourceName_(info.ResourceName ? info.ResourceName : "") {}

ResultCode Resource::Load(const char* suffix) {
    lastLoadResult_ = GuardOr(ResultCode::InvalidData, [&] { return LoadResource(suffix); });
    return lastLoadResult_;
}

ResultCode Resource::Save(const char* suffix) {
    return GuardOr(ResultCode::SaveFailed, [&] { return SaveResource(suffix); });
}

std::string Resource::MakeResourceName(const char* suffix) const {
    // With the name "agent", the suffix "-best" gives "agent-best" and null gives "agent".
    return resourceName_ + (suffix ? suffix : "");
}

ResultCode Resource::LoadResource(const char* suffix) {
    const std::string name = MakeResourceName(suffix);
    // Nothing is logged here, because `ObjectFactory::CreateObject` loads every resource it makes,
    // even one without a name.
    if (name.empty()) {
        return ResultCode::NoResourceName;
    }
    const ObjectPtr<MemoryBuffer> buffer = AssetStore::LoadAsset(name.c_str(), AssetType::ByteStream);
    return buffer ? Deserialize(buffer.Get()) : ResultCode::AssetNotFound;
}

ResultCode Resource::SaveResource(const char* suffix) {
    const std::string name = MakeResourceName(suffix);
    if (name.empty()) {
        // The tag names the public method that the caller used, not this one.
        ReportError<Resource>("Save")
            << "Invalid resource name. If one is not passed to this method, it must be specified in the constructor.";
        return ResultCode::NoResourceName;
    }
    const auto buffer = ObjectFactory::MakeObject<MemoryBuffer>();
    // Serializing comes first, so a failure returns before the store is asked to save anything.
    if (const ResultCode result = Serialize(buffer.Get()); result != ResultCode::Success) {
        return result;
    }
    if (!AssetStore::SaveAsset(name.c_str(), AssetType::ByteStream, *buffer)) {
        ReportError<Resource>("Save") << "Error saving asset '" << name << "'";
        return ResultCode::SaveFailed;
    }
    return ResultCode::Success;
}

}  // namespace Brackenwold

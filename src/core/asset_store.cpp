/*
 * Loads and saves assets through replaceable handlers, or through files when no handler is set.
 * LoadAsset and SaveAsset pick the route and rewind the buffer; the default routines work out the
 * path and move the bytes. The pair of handlers is shared by the whole process.
 */
#include "core/asset_store.h"

#include <string>
#include <utility>

#include "core/never_destroyed.h"
#include "core/object_factory.h"
#include "core/report.h"
#include "core/whole_file.h"

namespace Brackenwold {
namespace {

struct Handlers {
    AssetStore::Handler Load;
    AssetStore::Handler Save;
};

Handlers& GetHandlers() {
    static NeverDestroyed<Handlers> handlers;
    return *handlers;
}

// A dot anywhere in the name suppresses the extension: "agent" as JSON becomes "agent.json", while
// "agent.v2" stays as it is.
std::string AssetPath(std::string name, AssetType type) {
    if (name.find('.') == std::string::npos) {
        name += type == AssetType::Json ? ".json" : ".vorn";
    }
    return name;
}

}  // namespace

void AssetStore::SetHandlers(Handler load, Handler save) {
    GetHandlers() = {std::move(load), std::move(save)};
}

ObjectPtr<MemoryBuffer> AssetStore::LoadAsset(const char* name, AssetType type) {
    auto buffer = ObjectFactory::MakeObject<MemoryBuffer>();
    const Handler handler = GetHandlers().Load;  // A copy, since a handler may replace the handlers.
    if (!(handler ? handler(name, type, buffer.Get()) : DefaultLoadAsset(name, type, *buffer))) {
        return nullptr;
    }
    // Lets the caller read from the start, wherever the handler left the position.
    buffer->ResetReadPosition();
    return buffer;
}

bool AssetStore::SaveAsset(const char* name, AssetType type, MemoryBuffer& buffer) {
    // The JSON branch of DefaultSaveAsset reads from the current position, so it depends on this
    // rewind.
    buffer.ResetReadPosition();
    const Handler handler = GetHandlers().Save;
    return handler ? handler(name, type, &buffer) : DefaultSaveAsset(name, type, buffer);
}

bool AssetStore::DefaultLoadAsset(const char* name, AssetType type, MemoryBuffer& buffer) {
    const bool isJson = type == AssetType::Json;
    const std::string path = AssetPath(name, type);
    const std::optional<std::string> content = ReadWholeFile(path);
    if (!content) {
        ReportError<AssetStore>() << (isJson ? "JSON" : "Binary") << " asset file not found: '" << path << "'";
        return false;
    }
    if (isJson) {
        // JSON is stored as a string record, which DefaultSaveAsset takes out again with
        // ReadStdString. Binary content goes in as plain bytes.
        buffer.WriteStdString(*content);
    } else {
        buffer.WriteBytes(content->data(), content->size());
    }
    return !buffer.Failed();
}

bool AssetStore::DefaultSaveAsset(const char* name, AssetType type, MemoryBuffer& buffer) {
    const std::string path = AssetPath(name, type);
    if (type == AssetType::Json) {
        std::string text;
        return buffer.ReadStdString(text) && ReplaceWholeFile(path, text);
    }
    // Writes the whole buffer, whatever the read position is.
    return ReplaceWholeFile(path, {reinterpret_cast<const char*>(buffer.GetData()), buffer.GetCount()});
}

}  // namespace Brackenwold

#pragma once

// The process-wide settings object and its change listeners, for a host that follows changes of the settings or
// stands in for them.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "brackenwold/export.h"
#include "brackenwold/object.h"
#include "brackenwold/settings.h"

namespace Brackenwold {

/// Which setting changed, or, for a listener, which it hears: `All` hears either.
enum class EngineSettingType { ThreadCount, CommandBufferWorkLimit, All };

/// The process-wide settings and those who follow them. Safe on any thread.
class BRACKENWOLD_API IEngineSettingsInternal : public Interface<IEngineSettingsInternal, IObject> {
public:
    /// Runs on the updating thread, after the whole record was replaced, and under the library's global lock: it must
    /// not wait for another thread that calls the library.
    using Listener = std::function<void(EngineSettingType)>;

    /// The live record. Outside a listener use `CopySettings`, since another thread may be updating.
    virtual const EngineSettings& GetSettings() const = 0;
    /// Calls the listeners of each setting that changed, those of `All` after the others.
    virtual void UpdateSettings(const EngineSettings& settings) = 0;
    /// Ids count from 1 for each type.
    virtual uint32_t AddListener(EngineSettingType type, Listener listener) = 0;
    /// The number removed. A removed listener never runs afterwards.
    virtual size_t RemoveListener(EngineSettingType type, uint32_t id) = 0;
    virtual EngineSettings CopySettings() const = 0;
};

}  // namespace Brackenwold

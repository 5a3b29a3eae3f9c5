#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "brackenwold/object.h"
#include "brackenwold/settings.h"

namespace Brackenwold {

enum class EngineSettingType { ThreadCount, CommandBufferWorkLimit, All };

/// The process-wide settings and those who follow them. Safe on any thread.
class IEngineSettingsInternal : public Interface<IEngineSettingsInternal, IObject> {
public:
    /// Runs on the updating thread, after the whole record was replaced and under `GlobalMutex`.
    using Listener = std::function<void(EngineSettingType)>;

    /// The live record. Outside a listener use `CopySettings`, since another thread may be updating.
    virtual const EngineSettings& GetSettings() const = 0;
    virtual void UpdateSettings(const EngineSettings& settings) = 0;
    /// Ids count from 1 for each type.
    virtual uint32_t AddListener(EngineSettingType type, Listener listener) = 0;
    /// The number removed. A removed listener never runs afterwards.
    virtual size_t RemoveListener(EngineSettingType type, uint32_t id) = 0;
    virtual EngineSettings CopySettings() const = 0;
};

ObjectPtr<IEngineSettingsInternal> GetEngineSettingsObject();

}  // namespace Brackenwold

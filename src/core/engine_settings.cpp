/*
 * Holds the engine settings and tells listeners when one of them changes. An update stores the new
 * values, compares them with the old ones and calls the listeners of each changed field, then
 * those registered for all settings. `GlobalMutex` is held throughout and is recursive, so a
 * listener can call back into the object on the same thread.
 */
#include "core/engine_settings.h"

#include <array>
#include <utility>

#include "core/global_mutex.h"
#include "core/listener_set.h"
#include "core/never_destroyed.h"
#include "core/object.h"

namespace Brackenwold {

class EngineSettingsObject final : public Implements<EngineSettingsObject, Object, IEngineSettingsInternal> {
public:
    // Takes no lock, and the reference shows later updates; `CopySettings` returns a snapshot
    // taken under the lock.
    const EngineSettings& GetSettings() const override { return settings_; }

    EngineSettings CopySettings() const override {
        const std::scoped_lock lock(GlobalMutex());
        return settings_;
    }

    void UpdateSettings(const EngineSettings& settings) override {
        const std::scoped_lock lock(GlobalMutex());
        const EngineSettings old = settings_;
        // Stored before any listener runs, so that listeners read the new values.
        settings_ = settings;
        if (settings_.ThreadCount != old.ThreadCount) {
            Notify(EngineSettingType::ThreadCount);
        }
        if (settings_.CommandBufferWorkLimit != old.CommandBufferWorkLimit) {
            Notify(EngineSettingType::CommandBufferWorkLimit);
        }
    }

    uint32_t AddListener(EngineSettingType type, Listener listener) override {
        const std::scoped_lock lock(GlobalMutex());
        SettingListeners& listeners = ListenersOf(type);
        // Ids start at 1 and are counted per setting type, so removal needs both the type and the
        // id.
        listeners.ById.Set(++listeners.LastId, std::move(listener));
        return listeners.LastId;
    }

    size_t RemoveListener(EngineSettingType type, uint32_t id) override {
        const std::scoped_lock lock(GlobalMutex());
        return ListenersOf(type).ById.Remove(id);
    }

private:
    struct SettingListeners {
        uint32_t LastId = 0;
        ListenerSet<uint32_t, EngineSettingType> ById;
    };

    SettingListeners& ListenersOf(EngineSettingType type) { return listeners_[static_cast<size_t>(type)]; }

    void Notify(EngineSettingType changed) {
        ListenersOf(changed).ById.Notify(changed);
        ListenersOf(EngineSettingType::All).ById.Notify(changed);
    }

    EngineSettings settings_;
    std::array<SettingListeners, static_cast<size_t>(EngineSettingType::All) + 1> listeners_;
};

ObjectPtr<IEngineSettingsInternal> GetEngineSettingsObject() {
    // Not registered, so it is never deleted and does not count as alive.
    static NeverDestroyed<EngineSettingsObject> instance;
    return &*instance;
}

}  // namespace Brackenwold

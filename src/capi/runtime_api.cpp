/*
 * Gives C callers reference counting, the log handler and the engine settings. Settings live in
 * one shared object, which both the C++ and the flat functions reach through
 * GetEngineSettingsObject.
 */
#include "brackenwold/c/core.h"
#include "brackenwold/log.h"
#include "brackenwold/settings.h"
#include "capi/boundary.h"
#include "core/engine_settings.h"

using namespace Brackenwold;

// The conversions below fill the records by position, so a field added to one record must be added
// to the other and to both conversions.
static_assert(sizeof(EngineSettings) == 12 && sizeof(EngineSettingsFlat) == 12);

void Object_AddRef(Handle object) {
    if (object) {
        GetRawPointer<IObject>(object)->AddRef();
    }
}

// A null handle is ignored, as in Object_AddRef.
void Object_Release(Handle object) {
    if (object) {
        Guard([&] { GetRawPointer<IObject>(object)->Release(); });
    }
}

// It is declared both inside and outside the namespace, which makes clang forget its C linkage.
extern "C" void SetLogHandler(LogHandler handler) {
    Log::Instance()->SetWriteStringHandler(handler);
}

const EngineSettings& Brackenwold::GetEngineSettings() {
    return GetEngineSettingsObject()->GetSettings();
}

void Brackenwold::UpdateEngineSettings(const EngineSettings& settings) {
    Guard([&] { GetEngineSettingsObject()->UpdateSettings(settings); });
}

void Settings_GetEngineSettings(EngineSettingsFlat* settings) {
    if (!settings) {
        ReportError() << "Invalid settings object";
        return;
    }
    // Takes a copy, unlike the C++ getter, which returns a reference to the shared settings.
    const EngineSettings current = Guard([] { return GetEngineSettingsObject()->CopySettings(); });
    *settings = {current.ThreadCount, current.CommandBufferWorkLimit};
}

void Settings_UpdateEngineSettings(const EngineSettingsFlat* settings) {
    if (!settings) {
        ReportError() << "Invalid settings object";
        return;
    }
    UpdateEngineSettings({settings->ThreadCount, settings->CommandBufferWorkLimit});
}

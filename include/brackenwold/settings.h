#pragma once

#include <cstdint>

#include "brackenwold/export.h"

namespace Brackenwold {

#pragma pack(push, 4)
struct EngineSettings {
    /// Worker threads of the CPU back end. With 1 or less, all work runs on the calling thread.
    int32_t ThreadCount = 4;
    /// The amount of GPU work after which a new command buffer is started.
    int64_t CommandBufferWorkLimit = 14680064;
};
#pragma pack(pop)

/// The process-wide settings. The reference stays valid and shows later updates, so don't read through it while
/// another thread updates; `Settings_GetEngineSettings` takes a copy safely.
BRACKENWOLD_API const EngineSettings& GetEngineSettings();

/// Replaces the settings as a whole. Any thread may call it.
BRACKENWOLD_API void UpdateEngineSettings(const EngineSettings& settings);

}  // namespace Brackenwold

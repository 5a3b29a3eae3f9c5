/*
 * Gives access to the one settings object that its callers share.
 */
#pragma once

#include "brackenwold/engine_settings.h"

namespace Brackenwold {

ObjectPtr<IEngineSettingsInternal> GetEngineSettingsObject();

}  // namespace Brackenwold

#pragma once

#include <mutex>

#include "core/never_destroyed.h"

namespace Brackenwold {

/// Guards the live-object registry, the logger and the settings. Destructors log, log handlers release objects and
/// both reach the settings, so separate mutexes would have no safe order.
///
/// It is held while destructors, destroy listeners, settings listeners and the log handler run. None of them may wait
/// for a thread that could log or release an object, and no other lock may be held while taking this one.
inline std::recursive_mutex& GlobalMutex() {
    static NeverDestroyed<std::recursive_mutex> mutex;
    return *mutex;
}

/// Whether this thread holds `GlobalMutex` to run the host's log handler.
bool IsInsideLogHandler();

}  // namespace Brackenwold

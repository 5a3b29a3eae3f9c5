#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "brackenwold/c/core.h"
#include "brackenwold/export.h"

namespace Brackenwold {

enum class LogLevel : int32_t { Info, Warning, Error };

/// Receives each line, newline included, with its `LogLevel`. The text is valid during the call.
///
/// It runs on the thread that reports, which may be a worker, and never on two threads at once. It may call into the
/// library, but must not wait for another thread that does.
using LogHandler = void (*)(int32_t level, const char* text);

/// The process-wide logger, safe to use from any thread. Every line goes to the handler, when there is one, and to
/// standard output. A line ends at its first newline and is cut at 1023 characters.
class BRACKENWOLD_API Log {
public:
    /// Never null. The library owns it.
    static Log* Instance();

    /// The calling thread's stream of that level. `std::endl` completes a line.
    static std::ostream& Info();
    static std::ostream& Warning();
    static std::ostream& Error();

    /// Replaces the handler; null removes it.
    void SetWriteStringHandler(LogHandler handler);

private:
    friend class LogBuffer;
    friend class Report;

    void WriteString(LogLevel level, std::string_view text);

    LogHandler handler_ = nullptr;
};

/// The flat function, which does the same as `Log::SetWriteStringHandler`.
using ::SetLogHandler;

}  // namespace Brackenwold

#include "brackenwold/log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>

#include "core/global_mutex.h"
#include "core/scope_guard.h"

namespace Brackenwold {

/// Collects a stream's text and hands it to the logger once a flush finds a whole line.
class LogBuffer final : public std::stringbuf {
public:
    explicit LogBuffer(LogLevel level) : level_(level) {}

protected:
    int sync() override {
        const std::string text = str();
        if (text.find('\n') != std::string::npos) {
            str({});  // First, since the handler may write to this stream.
            Log::Instance()->WriteString(level_, text);
        }
        return 0;
    }

private:
    LogLevel level_;
};

namespace {

constexpr size_t kMaxLineLength = 1023;
constexpr std::array kLevelNames = {"Info", "Warning", "Error"};

thread_local constinit int handlerDepth = 0;

template <LogLevel Level>
std::ostream& ThreadStream() {
    thread_local LogBuffer buffer(Level);
    thread_local std::ostream stream(&buffer);
    return stream;
}

}  // namespace

bool IsInsideLogHandler() {
    return handlerDepth > 0;
}

Log* Log::Instance() {
    static constinit Log log;
    return &log;
}

std::ostream& Log::Info() {
    return ThreadStream<LogLevel::Info>();
}

std::ostream& Log::Warning() {
    return ThreadStream<LogLevel::Warning>();
}

std::ostream& Log::Error() {
    return ThreadStream<LogLevel::Error>();
}

void Log::SetWriteStringHandler(LogHandler handler) {
    // With the lock, the old handler is no longer running on another thread when this returns.
    const std::scoped_lock lock(GlobalMutex());
    handler_ = handler;
}

void Log::WriteString(LogLevel level, std::string_view text) {
    std::array<char, kMaxLineLength + 1> line{};
    text.copy(line.data(), std::min(text.find('\n'), kMaxLineLength - 1) + 1);

    const std::scoped_lock lock(GlobalMutex());
    if (handler_) {
        ++handlerDepth;
        const ScopeGuard leave([] { --handlerDepth; });
        handler_(static_cast<int32_t>(level), line.data());
    }
    std::printf("[%s] %s", kLevelNames[static_cast<size_t>(level)], line.data());
    std::fflush(stdout);
}

}  // namespace Brackenwold

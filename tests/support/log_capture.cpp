/*
 * Routes the library's log into the innermost living capture and searches the lines it has
 * collected. The captures form a stack linked through outer_, with one static handler for all of
 * them.
 */
#include "support/log_capture.h"

#include <algorithm>
#include <utility>

namespace Brackenwold::Testing {
namespace {

LogCapture* innermost = nullptr;

std::string MaskLineNumber(std::string text) {
    const size_t close = text.find(") - ");
    if (close != std::string::npos && close > 0) {
        // Finds the character before the digits, which must be an opening parenthesis with at
        // least one digit after it. "Save(123) - Error" becomes "Save(#) - Error"; other text
        // stays as it is.
        const size_t open = text.find_last_not_of("0123456789", close - 1);
        if (open != std::string::npos && text[open] == '(' && open + 1 < close) {
            text.replace(open + 1, close - open - 1, 1, '#');
        }
    }
    return text;
}

}  // namespace

LogCapture::LogCapture() : outer_(std::exchange(innermost, this)) {
    SetLogHandler(&Handle);
}

LogCapture::~LogCapture() {
    // The handler uses innermost unchecked, so the last capture removes it before the pointer
    // becomes null. Captures must end in the reverse order of their creation.
    SetLogHandler(outer_ ? &Handle : nullptr);
    innermost = outer_;
}

testing::AssertionResult LogCapture::Take(LogLevel level, std::string_view text) {
    const bool found = std::any_of(lines_.begin(), lines_.end(), [&](const Line& line) {
        return line.Level == level && MaskLineNumber(line.Text).find(text) != std::string::npos;
    });
    // The message copies the lines before Clear() drops them.
    auto result = testing::AssertionResult(found) << "looked for \"" << text << "\" in:\n" << AllText();
    Clear();
    return result;
}

testing::AssertionResult LogCapture::IsQuiet() const {
    const auto isInfo = [](const Line& line) { return line.Level == LogLevel::Info; };
    return testing::AssertionResult(std::all_of(lines_.begin(), lines_.end(), isInfo)) << "the log holds:\n"
                                                                                       << AllText();
}

void LogCapture::Handle(int32_t level, const char* text) {
    innermost->lines_.push_back({static_cast<LogLevel>(level), text});
}

std::string LogCapture::AllText() const {
    std::string all;
    for (const Line& line : lines_) {
        all += line.Text;
    }
    return all;
}

}  // namespace Brackenwold::Testing

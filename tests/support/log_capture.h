#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "brackenwold/log.h"

namespace Brackenwold::Testing {

/// Collects the log for as long as it lives. Captures nest; the innermost gets the lines.
class LogCapture {
public:
    struct Line {
        LogLevel Level;
        std::string Text;
    };

    LogCapture();
    LogCapture(const LogCapture&) = delete;
    ~LogCapture();

    const std::vector<Line>& Lines() const { return lines_; }

    /// Whether a line of that level holds `text`; then forgets all lines. "(#)" in `text` stands for any line number:
    /// `EXPECT_TRUE(log.TakeError("Resource::Save(#) - Error saving"))`.
    testing::AssertionResult Take(LogLevel level, std::string_view text);
    testing::AssertionResult TakeError(std::string_view text = "") { return Take(LogLevel::Error, text); }
    testing::AssertionResult TakeWarning(std::string_view text = "") { return Take(LogLevel::Warning, text); }

    /// Whether there was no warning and no error.
    testing::AssertionResult IsQuiet() const;
    void Clear() { lines_.clear(); }

private:
    static void Handle(int32_t level, const char* text);
    std::string AllText() const;

    std::vector<Line> lines_;
    LogCapture* outer_;
};

}  // namespace Brackenwold::Testing

#pragma once

#include <memory>
#include <ostream>
#include <string_view>
#include <typeinfo>

#include "brackenwold/log.h"

namespace Brackenwold {

/// Where a report is written. As a defaulted last parameter it names the caller; a string in its place replaces the
/// function's name, which is needed inside a lambda. A shared check takes one and passes it on, to report as its
/// caller.
struct SourceLocation {
    constexpr SourceLocation(const char* tag = __builtin_FUNCTION(), int line = __builtin_LINE())
        : Tag(tag), Line(line) {}

    const char* Tag;
    int Line;
};

/// One log line, written when the statement ends:
///
///     ReportError(this) << "Invalid graph";         // class Brackenwold::<run-time type>::<function>(<line>) - ...
///     ReportError<Resource>() << "Invalid graph";   // class Brackenwold::Resource::<function>(<line>) - ...
///     ReportError() << "Invalid object";            // <function>(<line>) - ...
///     ReportError(this, "Train") << "...";          // any of them under another tag
///     Report(LogLevel::Error) << "Tag - ...";       // nothing but the text
class Report {
public:
    [[gnu::cold]] explicit Report(LogLevel level) noexcept;
    [[gnu::cold]] Report(LogLevel level, const std::type_info* reporter, SourceLocation where) noexcept;
    ~Report();

    template <class T>
    Report& operator<<(const T& value) {
        if (text_) {
            *text_ << value;
        }
        return *this;
    }

    /// A null string is written as an empty one.
    Report& operator<<(const char* text) { return *this << std::string_view(text ? text : ""); }

private:
    LogLevel level_;
    std::unique_ptr<std::ostream> text_;  // Null when memory ran out; the line is then lost.
};

template <class Class>
Report ReportError(const Class* reporter, SourceLocation where = {}) {
    return {LogLevel::Error, &typeid(*reporter), where};
}

template <class Class>
Report ReportError(SourceLocation where = {}) {
    return {LogLevel::Error, &typeid(Class), where};
}

inline Report ReportError(SourceLocation where = {}) {
    return {LogLevel::Error, nullptr, where};
}

template <class Class>
Report ReportWarning(const Class* reporter, SourceLocation where = {}) {
    return {LogLevel::Warning, &typeid(*reporter), where};
}

template <class Class>
Report ReportWarning(SourceLocation where = {}) {
    return {LogLevel::Warning, &typeid(Class), where};
}

inline Report ReportWarning(SourceLocation where = {}) {
    return {LogLevel::Warning, nullptr, where};
}

// Without these, a lone tag would be taken for a reporter of type char.
inline Report ReportError(const char* tag, int line = __builtin_LINE()) {
    return ReportError(SourceLocation(tag, line));
}

inline Report ReportWarning(const char* tag, int line = __builtin_LINE()) {
    return ReportWarning(SourceLocation(tag, line));
}

}  // namespace Brackenwold

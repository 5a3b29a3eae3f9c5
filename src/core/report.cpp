#include "core/report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <locale>
#include <sstream>

namespace Brackenwold {
namespace {

void WriteClassName(std::ostream& stream, const std::type_info& type) {
    const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, nullptr),
                                                           &std::free);
    stream << "class " << (name ? name.get() : type.name()) << "::";
}

/// Some compilers name a function template with its arguments.
std::string_view WithoutTemplateArguments(std::string_view function) {
    return function.starts_with("operator") ? function : function.substr(0, function.find('<'));
}

}  // namespace

Report::Report(LogLevel level) noexcept : level_(level), text_(new (std::nothrow) std::ostringstream) {
    if (text_) {
        text_->imbue(std::locale::classic());  // The host's locale might group digits.
    }
}

Report::Report(LogLevel level, const std::type_info* reporter, SourceLocation where) noexcept : Report(level) {
    if (text_ && reporter) {
        WriteClassName(*text_, *reporter);
    }
    *this << WithoutTemplateArguments(where.Tag) << '(' << where.Line << ") - ";
}

Report::~Report() {
    if (!text_) {
        return;
    }
    try {
        *text_ << '\n';
        Log::Instance()->WriteString(level_, static_cast<std::ostringstream&>(*text_).view());
    } catch (...) {
        // The host's handler threw, and there is nowhere left to report that.
    }
}

}  // namespace Brackenwold

#pragma once

#include "core/report.h"

namespace Brackenwold {

/// Whether `name` has any text; if not, reports `refusal` as the caller.
template <class Class>
bool CheckName(const Class* reporter, const char* name, const char* refusal, SourceLocation where = {}) {
    if (!name || !*name) {
        ReportError(reporter, where) << refusal;
        return false;
    }
    return true;
}

}  // namespace Brackenwold

#pragma once

#include <type_traits>

#include "core/report.h"

namespace Brackenwold {

/// Logs the exception being handled. A thread's cancellation is no failure of ours and unwinds on.
void ReportCurrentException(SourceLocation where);

/// The result of `body`, or `failure` after logging whatever it threw. The library throws nothing itself, but
/// allocation, JsonCpp and a host's callbacks can.
template <class Result, class Body>
Result GuardOr(Result failure, Body&& body, SourceLocation where = {}) {
    try {
        return body();
    } catch (...) {
        ReportCurrentException(where);
        return failure;
    }
}

/// `GuardOr` for a body that returns nothing, or whose failure value is null, false or zero.
template <class Body>
std::invoke_result_t<Body> Guard(Body&& body, SourceLocation where = {}) {
    try {
        return body();
    } catch (...) {
        ReportCurrentException(where);
        return std::invoke_result_t<Body>();
    }
}

}  // namespace Brackenwold

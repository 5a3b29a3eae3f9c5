/*
 * Turns the exception being handled into an error report by rethrowing it and catching it by type.
 */
#include "core/exception_barrier.h"

#include <cxxabi.h>

#include <exception>

namespace Brackenwold {

void ReportCurrentException(SourceLocation where) {
    try {
        // Needs an exception in flight: without one, this terminates the process.
        throw;
    } catch (const abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& exception) {
        ReportError(where) << "Exception: " << exception.what();
    } catch (...) {
        ReportError(where) << "Unknown exception";
    }
}

}  // namespace Brackenwold

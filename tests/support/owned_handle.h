#pragma once

#include <memory>

#include "brackenwold/c/core.h"

namespace Brackenwold::Testing {

/// Owns the reference that a flat function returned, and passes as a handle.
class Owned {
public:
    Owned(BrackenwoldHandle handle = nullptr) : handle_(handle, &Object_Release) {}

    operator BrackenwoldHandle() const { return handle_.get(); }
    void Reset() { handle_.reset(); }

private:
    std::unique_ptr<BrackenwoldObject, decltype(&Object_Release)> handle_;
};

}  // namespace Brackenwold::Testing

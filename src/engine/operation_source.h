#pragma once

#include "brackenwold/object.h"

namespace Brackenwold {

/// The id of no operation, and the result of a creator that failed.
inline constexpr int kNoOperation = -1;

/// A graph node as its context sees it.
class IOperationSource : public Interface<IOperationSource, IObject> {
public:
    /// Names the node's operations in log lines.
    virtual const char* GetName() const = 0;
    /// Called on the node from which a request starts, once its operations exist and before the pass.
    virtual void OnPreExecute() = 0;
    /// The id of the node's operation, recorded on first need between `PushNameScope` and `PopNameScope`.
    virtual int BuildOperations() = 0;
};

}  // namespace Brackenwold

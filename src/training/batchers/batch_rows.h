#pragma once

#include "brackenwold/curiosity_internal.h"

namespace Brackenwold {

class IGraphNodeInternal;

/// An entry without rows for that node's outputs.
ActionEntry MakeActionEntry(IGraphNodeInternal& node);

}  // namespace Brackenwold

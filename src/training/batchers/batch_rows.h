#pragma once

#include <cstdint>
#include <map>

#include "core/matrix.h"

namespace Brackenwold {

/// Observations with one row per experience, by the hash of the buffer input's full name, in ascending order.
using RowMap = std::map<uint32_t, FloatMatrix>;

/// The recorded outputs of one action node.
struct ActionEntry {
    FloatMatrix Values;       ///< One row per experience; one-hot for a discrete action.
    FloatMatrix BatchValues;  ///< The rows of the current batch, which losses bind.
    int32_t Dimension = 0;    ///< For a discrete action, the number of choices.
    bool IsDiscrete = false;  ///< Whether the node is a choice, or depends on one other than through a Normal node.
};

/// By the hash of the node's full name. Entries keep their addresses.
using ActionEntries = std::map<uint32_t, ActionEntry>;

class IGraphNodeInternal;

/// An entry without rows for that node's outputs.
ActionEntry MakeActionEntry(IGraphNodeInternal& node);

}  // namespace Brackenwold

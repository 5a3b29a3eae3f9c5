#pragma once

#include <string_view>

#include "brackenwold/class_id.h"

namespace Brackenwold {

/// The interface under which the flat API hands out a node of that type name, or 0, which no object answers to.
ClassId GetNodeTypeClassId(std::string_view typeName);

}  // namespace Brackenwold

#pragma once

#include <cstdint>
#include <optional>

#include "support/bytes.h"

namespace Brackenwold::Testing {

/// An input of the definition target with a few nodes or parameters changed, added or removed. Changing bytes would
/// nearly always end in the JSON reader. Nothing when the input is too damaged to have nodes.
std::optional<Bytes> MutateDefinitions(const Bytes& input, uint32_t seed);

}  // namespace Brackenwold::Testing

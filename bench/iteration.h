#pragma once

#include <functional>

namespace Brackenwold::Bench {

/// One timed step, which owns all that it needs.
using Iteration = std::function<void()>;

}  // namespace Brackenwold::Bench

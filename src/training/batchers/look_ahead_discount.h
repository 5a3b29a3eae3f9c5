#pragma once

#include <cmath>
#include <cstdint>

namespace Brackenwold {

/// The discount of the look-ahead state's value: an experience's own reward and `lookAheadSteps` more come before it.
inline float LookAheadDiscount(float gamma, int32_t lookAheadSteps) {
    return static_cast<float>(std::pow(double{gamma}, lookAheadSteps + 1.0));
}

}  // namespace Brackenwold

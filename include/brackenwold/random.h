#pragma once

#include <random>

#include "brackenwold/export.h"

namespace Brackenwold {

/// Each draws one value from the caller's distribution with the library's one engine, which is seeded from the clock.
/// Any thread may call them, each with a distribution of its own.
BRACKENWOLD_API float GetRandom(std::normal_distribution<float>& distribution);
BRACKENWOLD_API int GetRandom(std::uniform_int_distribution<int>& distribution);
BRACKENWOLD_API long long GetRandom(std::uniform_int_distribution<long long>& distribution);
BRACKENWOLD_API float GetRandom(std::uniform_real_distribution<float>& distribution);
BRACKENWOLD_API int GetRandom(std::discrete_distribution<int>& distribution);
BRACKENWOLD_API long long GetRandom(std::discrete_distribution<long long>& distribution);

}  // namespace Brackenwold

#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/random.h"

// For tests of internals only: hosts cannot seed the engine.

namespace Brackenwold::Testing {

/// The value of BRACKENWOLD_TEST_SEED, or a fixed seed. To see how reliably a test learns:
///
///     for seed in $(seq 2 21); do BRACKENWOLD_TEST_SEED=$seed ctest --preset release -R Learn; done
inline uint32_t TestSeed() {
    const char* text = std::getenv("BRACKENWOLD_TEST_SEED");
    return text && *text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 1;
}

/// Seeds the library's engine with `TestSeed()` and returns that, for the test's own generators.
inline uint32_t SeedTest() {
    SeedRandomEngine(TestSeed());
    return TestSeed();
}

}  // namespace Brackenwold::Testing

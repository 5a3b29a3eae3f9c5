#pragma once

#include <cstdint>
#include <mutex>
#include <random>

#include "brackenwold/random.h"

namespace Brackenwold {

/// The shared engine, locked for as long as this lives: many draws for one lock, as in `distribution(engine)`. Don't
/// log, release an object or call `GetRandom` meanwhile.
class LockedRandomEngine {
public:
    using result_type = std::mt19937::result_type;

    LockedRandomEngine();

    static constexpr result_type min() { return std::mt19937::min(); }
    static constexpr result_type max() { return std::mt19937::max(); }
    result_type operator()() { return engine_(); }

    /// Makes a test repeatable. Hosts have no way to seed.
    void Seed(uint32_t seed) { engine_.seed(seed); }

private:
    std::scoped_lock<std::mutex> lock_;
    std::mt19937& engine_;
};

inline void SeedRandomEngine(uint32_t seed) {
    LockedRandomEngine().Seed(seed);
}

}  // namespace Brackenwold

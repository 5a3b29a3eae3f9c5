/*
 * Draws the numbers for the `GetRandom` overloads from one Mersenne Twister that all threads
 * share. Each draw makes a `LockedRandomEngine`, which holds the mutex until the number is
 * returned.
 */
#include "core/random.h"

#include <chrono>
#include <ratio>

#include "core/never_destroyed.h"

namespace Brackenwold {
namespace {

std::mutex& EngineMutex() {
    static NeverDestroyed<std::mutex> mutex;
    return *mutex;
}

uint32_t ClockSeed() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Counts ticks of 100 ns; the cast keeps the low 32 bits, which repeat about every 429
    // seconds.
    return static_cast<uint32_t>(std::chrono::duration_cast<Ticks>(now).count());
}

std::mt19937& SharedEngine() {
    static std::mt19937 engine(ClockSeed());
    return engine;
}

template <class Distribution>
auto Draw(Distribution& distribution) {
    LockedRandomEngine engine;
    return distribution(engine);
}

}  // namespace

// `lock_` is declared before `engine_`, so the mutex is held before `SharedEngine` seeds or
// returns the engine.
LockedRandomEngine::LockedRandomEngine() : lock_(EngineMutex()), engine_(SharedEngine()) {}

float GetRandom(std::normal_distribution<float>& distribution) {
    return Draw(distribution);
}

int GetRandom(std::uniform_int_distribution<int>& distribution) {
    return Draw(distribution);
}

long long GetRandom(std::uniform_int_distribution<long long>& distribution) {
    return Draw(distribution);
}

float GetRandom(std::uniform_real_distribution<float>& distribution) {
    return Draw(distribution);
}

int GetRandom(std::discrete_distribution<int>& distribution) {
    return Draw(distribution);
}

long long GetRandom(std::discrete_distribution<long long>& distribution) {
    return Draw(distribution);
}

}  // namespace Brackenwold

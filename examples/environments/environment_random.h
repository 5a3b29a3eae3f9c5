/* The seeded generator that each environment carries, so that a run can be repeated. C99 and C++. */
#pragma once

#include <math.h>
#include <stdint.h>

typedef struct EnvironmentRandom {
    uint64_t State;
} EnvironmentRandom;

/* Uniform in [low, high). */
static inline float EnvironmentRandom_Uniform(EnvironmentRandom* random, float low, float high) {
    /* A 64-bit linear congruential generator, of which only the strong upper bits are used. */
    random->State = random->State * UINT64_C(6364136223846793005) + UINT64_C(1442695040888963407);
    return low + (high - low) * ((float)(random->State >> 40) / 16777216.0f);
}

/* Normal with mean 0, for a host that adds exploration noise. */
static inline float EnvironmentRandom_Normal(EnvironmentRandom* random, float deviation) {
    const float radius = sqrtf(-2.0f * logf(1.0f - EnvironmentRandom_Uniform(random, 0.0f, 1.0f)));
    return deviation * radius * cosf(EnvironmentRandom_Uniform(random, 0.0f, 6.2831855f));
}

static inline void EnvironmentRandom_Seed(EnvironmentRandom* random, uint32_t seed) {
    /* Spreads neighbouring seeds over the whole state. */
    random->State = (seed + UINT64_C(1)) * UINT64_C(0x9e3779b97f4a7c15);
}

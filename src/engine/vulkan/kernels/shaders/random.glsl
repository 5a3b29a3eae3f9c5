// Random numbers from counters, which the host draws anew before every run. Needs 64-bit integers.

#define COUNTERS(slot, name) layout(binding = slot, std430) buffer name##Buffer { uint name[]; }

uint64_t SwapHalves(uint64_t x) {
    return (x >> 32) | (x << 32);
}

// The Squares generator in three rounds: a multiple of 2^-24 in [0, 1).
float Uniform(uint counter) {
    const uint64_t kKey = 0x0636BDA903F26899ul;
    uint64_t y = uint64_t(counter) * kKey;
    uint64_t x = SwapHalves(y * y + y);
    x = SwapHalves(x * x + (y + kKey));
    uint bits = uint((x * x + y) >> 32);
    return float(bits & 0xFFFFFFu) * (1.0 / 16777216.0);
}

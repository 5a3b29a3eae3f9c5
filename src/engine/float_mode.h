#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace Brackenwold::Engine {

/// For as long as it lives, the thread's arithmetic rounds to nearest, never traps, and takes denormal numbers for
/// zero; then the host's mode is put back. Decaying moments and the unspecified padding of matrices would otherwise
/// slow a pass many times over, or raise an exception that the host has unmasked.
class ScopedFloatMode {
public:
    ScopedFloatMode() : saved_(Read()) { Write(kMode); }
    ScopedFloatMode(const ScopedFloatMode&) = delete;
    ScopedFloatMode& operator=(const ScopedFloatMode&) = delete;
    ~ScopedFloatMode() { Write(saved_); }

private:
#if defined(__SSE2__)
    static constexpr uint64_t kDenormalsAreZero = 0x40;
    static constexpr uint64_t kMode = _MM_MASK_MASK | _MM_FLUSH_ZERO_ON | kDenormalsAreZero;
    static uint64_t Read() {
        return _mm_getcsr();
    }
    static void Write(uint64_t mode) {
        _mm_setcsr(static_cast<unsigned>(mode));
    }
#elif defined(__aarch64__)
    static constexpr uint64_t kMode = 1 << 24;  // Flush to zero.
    static uint64_t Read() {
        uint64_t mode = 0;
        asm volatile("mrs %0, fpcr" : "=r"(mode));
        return mode;
    }
    static void Write(uint64_t mode) {
        asm volatile("msr fpcr, %0" : : "r"(mode) : "memory");
    }
#else
    static constexpr uint64_t kMode = 0;
    static uint64_t Read() {
        return 0;
    }
    static void Write(uint64_t) {}
#endif

    const uint64_t saved_;
};

}  // namespace Brackenwold::Engine

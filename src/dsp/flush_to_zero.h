#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace tessavane {

// Denormal operands and results are taken as zero while the engine runs, so
// decaying tails never fall onto the slow path of the processor. Only the
// flush bits change; the caller's state comes back unchanged afterwards.
#if defined(__x86_64__) || defined(__i386__)
using FloatingPointState = unsigned int;

inline FloatingPointState enableFlushToZero()
{
    const FloatingPointState saved = _mm_getcsr();
    _mm_setcsr(saved | _MM_FLUSH_ZERO_ON | 0x0040u /* denormals are zero */);
    return saved;
}

inline void restoreFloatingPointState(FloatingPointState saved)
{
    _mm_setcsr(saved);
}
#elif defined(__aarch64__)
using FloatingPointState = std::uint64_t;

inline FloatingPointState enableFlushToZero()
{
    FloatingPointState saved;
    asm volatile("mrs %0, fpcr" : "=r"(saved));
    asm volatile("msr fpcr, %0" : : "r"(saved | (std::uint64_t{1} << 24)));
    return saved;
}

inline void restoreFloatingPointState(FloatingPointState saved)
{
    asm volatile("msr fpcr, %0" : : "r"(saved));
}
#else
#error "flush-to-zero is not implemented for this processor"
#endif

// The engine's mode for the length of one host call, and the caller's
// back after it.
class FlushToZeroScope {
public:
    FlushToZeroScope() : saved(enableFlushToZero()) {}
    ~FlushToZeroScope() { restoreFloatingPointState(saved); }
    FlushToZeroScope(const FlushToZeroScope&) = delete;
    FlushToZeroScope& operator=(const FlushToZeroScope&) = delete;

private:
    FloatingPointState saved;
};

} // namespace tessavane

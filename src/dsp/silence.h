#pragma once

#include <bit>
#include <cstdint>

namespace tessavane {

// True when every sample is +0.0, the only zero the delay line and the
// modules' resting states hold. Testing the bits (not the values) keeps -0.0
// and NaN out, and lets the loop run without an early exit.
inline bool isPositiveZero(const float* samples, std::uint64_t count)
{
    std::uint32_t bits = 0;
    for (std::uint64_t k = 0; k < count; ++k)
        bits |= std::bit_cast<std::uint32_t>(samples[k]);
    return bits == 0;
}

inline bool isPositiveZero(float value)
{
    return std::bit_cast<std::uint32_t>(value) == 0;
}

} // namespace tessavane

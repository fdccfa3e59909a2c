#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "dsp/hot_path.h"

namespace tessavane {

// The bits of |x|. For every float that is not a NaN, the order of these
// integers is the order of the magnitudes, so a peak can be kept as an
// unsigned maximum: exact, with no float compare, and one that vectorises
// without relaxing any float rule. A NaN sorts above infinity.
TESSAVANE_INLINE std::uint32_t magnitudeBits(float x)
{
    return std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu;
}

TESSAVANE_INLINE std::uint32_t peakBits(std::uint32_t peak, float x)
{
    const std::uint32_t bits = magnitudeBits(x);
    return bits > peak ? bits : peak;
}

// Peaks since the last clear: each tap's echo (after its module, its mix
// and its level, before the pan) and the two outputs. They only watch the
// signal; nothing reads them back into it.
struct PeakMeters {
    std::array<std::uint32_t, 4> taps{};
    std::uint32_t left = 0;
    std::uint32_t right = 0;

    void clear() { *this = PeakMeters{}; }
};

} // namespace tessavane

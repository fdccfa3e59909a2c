#pragma once

#include <cmath>
#include <cstdint>

namespace tessavane {

// A percentage as a gain of 0..1.
inline float percentToUnit(float percent)
{
    if (percent < 0.0f)
        return 0.0f;
    if (percent > 100.0f)
        return 1.0f;
    return percent * 0.01f;
}

// A 7-bit MIDI value as a gain of 0..1, 127 giving exactly 1 (100 %).
inline float sevenBitUnit(std::uint8_t value)
{
    return percentToUnit(static_cast<float>(value) * 0.78740156f);
}

struct GainPair {
    float first;
    float second;
};

// Equal-power law for a position of -1..1: (cos, sin) of (u + 1) * pi/4.
// At +1 the cosine of pi/2 in single precision is -4.3711388e-8, not 0;
// that value is part of the sound and is kept.
inline GainPair equalPowerPan(float u)
{
    if (u < -1.0f)
        return {1.0f, 0.0f};
    const float angle = (u + 1.0f) * 0.7853982f;
    GainPair gains{};
    ::sincosf(angle, &gains.second, &gains.first);
    return gains;
}

// The MIDI note a tap is tuned to. Octave 0 starts at note 24, so Note 9 in
// Octave 3 is A at 440 Hz.
inline float tapPitch(std::int32_t octave, std::int32_t note)
{
    return static_cast<float>(12 * (octave + 2) + note);
}

// An integer control: negative (or NaN) gives 0, halves round up, and the
// result never exceeds `maximum`. Values are limited before the conversion
// so that huge or infinite inputs cannot overflow it.
inline std::uint64_t controlIndex(float value, std::uint64_t maximum)
{
    if (!(value >= 0.0f))
        return 0;
    if (value >= static_cast<float>(maximum))
        return maximum;
    const auto index = static_cast<std::uint64_t>(value + 0.5f);
    return index < maximum ? index : maximum;
}

} // namespace tessavane

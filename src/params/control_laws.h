#pragma once

#include <cmath>
#include <cstdint>

namespace tessavane {

// A percentage already within its control's range as a gain: 100 % is 1.
inline float percentToUnit(float percent)
{
    return percent * 0.01f;
}

// A 7-bit MIDI value as a percentage, 127 reaching (just past) 100 % so that
// the control's range holds it at exactly 100.
inline float sevenBitPercent(std::uint8_t value)
{
    return static_cast<float>(value) * 0.78740156f;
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

// The MIDI note a tap's Octave and Note controls tune it to. Octave 0 starts
// at note 24, so Note 9 in Octave 3 is A at 440 Hz.
constexpr std::int32_t midiNoteOf(std::int32_t octave, std::int32_t note)
{
    return 12 * (octave + 2) + note;
}

// The Note and Octave controls that tune a tap to a MIDI note of 24 and up.
constexpr std::int32_t noteControlOf(std::int32_t midiNote)
{
    return midiNote % 12;
}

constexpr std::int32_t octaveControlOf(std::int32_t midiNote)
{
    return midiNote / 12 - 2;
}

// A played MIDI note moved up by whole octaves into the Octave control's
// range (24 and up), keeping its pitch class.
constexpr std::int32_t foldIntoOctaveRange(std::int32_t midiNote)
{
    if (midiNote < 12)
        return midiNote + 24;
    if (midiNote < 24)
        return midiNote + 12;
    return midiNote;
}

// How long the comb takes to ring down by 60 dB at an Amount of 0..1:
// 0.1 s at 0 to 10 s at 1, that is 0.1 * 100^amount.
inline float combDecaySeconds(float amount)
{
    return std::exp(amount * 4.6051702f) * 0.1f;
}

// The Amount, in percent, whose decay is `seconds`: the law above turned
// round, 50 * log10(seconds / 0.1).
inline double combDecayPercent(double seconds)
{
    return 50.0 * std::log10(seconds / 0.1);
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

#pragma once

#include "dsp/hot_path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wavetable/wavetable.h"
#include "wavetable/wavetable_cache.h"

namespace tessavane {

// The waves every ring-modulator oscillator crossfades through: a sine, then
// a square, then the same square again (so the second half of the morph
// range holds the square).
inline constexpr std::array<WaveShape, 3> ringWaveIds{WaveShape::Sine, WaveShape::Square, WaveShape::Square};

// Mean squares of two waves a and b at one level, and the mean of a·b:
// enough to know the mean square of any crossfade (1 - w)·a + w·b.
struct PairEnergy {
    double energyA = 0.0;
    double energyB = 0.0;
    double cross = 0.0;
};

// Linear interpolation between samples index and index + 1 of a level; index
// 2047 reaches the guard sample.
TESSAVANE_INLINE float interpolateLevel(const WavetableLevel& level, std::size_t index, float frac)
{
    const float here = level.samples[index];
    return std::fma(frac, level.samples[index + 1] - here, here);
}

// The oscillator's output from one level of each wave of the pair in use,
// crossfaded by weight and scaled by gain, at a phase.
TESSAVANE_INLINE float crossfadeLevels(const WavetableLevel& first, const WavetableLevel& second, float gain,
                                       float weight, double phase)
{
    const double position = phase * static_cast<double>(wavetableCycleLength);
    // The last cycle sample is the highest start index, so a phase of 1 (or
    // more) reads up to the guard sample and never past the level.
    constexpr double lastStart = static_cast<double>(wavetableCycleLength - 1);
    const auto index = static_cast<std::uint32_t>(std::min(position, lastStart));
    const float frac = static_cast<float>(position - static_cast<double>(index));
    const float a = interpolateLevel(first, index, frac);
    const float b = interpolateLevel(second, index, frac);
    return gain * ((1.0f - weight) * a + weight * b);
}

// A band-limited wavetable oscillator that crossfades between three waves at
// a constant RMS. Set up once against the cache; the level, the crossfade
// and the gain follow pitch and Amount at control rate; the per-sample path
// only interpolates and mixes.
struct WavetableOscillator {
    std::array<const Wavetable*, 3> waves{};
    // Two runs of levelCount records: waves 0 and 1, then waves 1 and 2.
    std::vector<PairEnergy> pairEnergy;
    std::uint64_t levelCount = 0;
    std::uint64_t levelIndex = 0;
    std::uint64_t pair = 0;
    float weight = 0.0f;
    // -1 is a position no update produces, so the first setMorph always
    // counts as a change.
    float morph = -1.0f;
    float gain = 0.0f;
    bool gainValid = false;
    bool ready = false;

    // Binds the oscillator to the cache entries of ids and measures their
    // energies. If an id is missing the oscillator stays silent for good.
    // Allocates; may throw std::bad_alloc.
    void setUp(const WavetableCache& cache, const std::array<WaveShape, 3>& ids);

    // Picks the level whose harmonics stay below 0.3 times the sample rate
    // for a phase increment in cycles per sample.
    void selectLevel(double increment);

    // Moves the crossfade: 0 is wave 0, 0.5 wave 1, 1 wave 2. Clamped to
    // 0..1, NaN counting as 0.
    void setMorph(float value);

    // Recomputes pair, weight and the gain that holds the mix at RMS 0.57.
    void updateGain();

    // The modulator at a phase in cycles, 0 <= phase < 1; 0 while not ready.
    TESSAVANE_INLINE float sampleAt(double phase) const
    {
        if (!ready)
            return 0.0f;
        return crossfadeLevels(waves[pair]->levels[levelIndex], waves[pair + 1]->levels[levelIndex], gain, weight,
                               phase);
    }
};

// The ring modulator's share of a tap's coefficient update for the tap
// frequency in Hz and Amount 0..1. Returns the new phase increment (the
// frequency held at 0.45 times the rate, in cycles per sample), which the
// caller stores whether or not the oscillator is ready, and retunes the
// oscillator's level and crossfade.
double updateRingModulator(WavetableOscillator& oscillator, float frequency, float amount, float sampleRate);

// The ring modulator's output for one sample and the modulator's value.
// 0.57 · 1.2405382 = 0.70710677: the modulator has the RMS of a
// unit-amplitude sine whatever its wave.
TESSAVANE_INLINE float ringProduct(float x, float modulator)
{
    return (x * 1.2405382f) * modulator;
}

TESSAVANE_INLINE float ringModulate(const WavetableOscillator& oscillator, float x, double phase)
{
    return ringProduct(x, oscillator.sampleAt(phase));
}

// The phase one sample later, kept within 0..1: next - floor(next). For
// 0 < next < 2, which a phase below 1 plus an increment below 1 gives, that is
// next or next - 1 (exact there), chosen without a call or a branch; zeros
// and anything else take floor, which also decides the sign of a zero.
TESSAVANE_INLINE double advancePhase(double phase, double increment)
{
    const double next = phase + increment;
    if (next > 0.0 && next < 2.0)
        return next - (next >= 1.0 ? 1.0 : 0.0);
    return next - std::floor(next);
}

// The ring modulator over `frames` samples of x, out[k] at the phase k frames
// on; returns the phase after the last. The levels in use are looked up once
// for the whole run, and the only chain from frame to frame is the phase.
TESSAVANE_INLINE double ringModulateRun(const WavetableOscillator& oscillator, const float* x, float* out,
                                        std::uint64_t frames, double phase, double increment)
{
    if (!oscillator.ready) {
        for (std::uint64_t k = 0; k < frames; ++k) {
            out[k] = ringModulate(oscillator, x[k], phase);
            phase = advancePhase(phase, increment);
        }
        return phase;
    }
    const WavetableLevel& first = oscillator.waves[oscillator.pair]->levels[oscillator.levelIndex];
    const WavetableLevel& second = oscillator.waves[oscillator.pair + 1]->levels[oscillator.levelIndex];
    const float gain = oscillator.gain;
    const float weight = oscillator.weight;
    for (std::uint64_t k = 0; k < frames; ++k) {
        out[k] = ringProduct(x[k], crossfadeLevels(first, second, gain, weight, phase));
        phase = advancePhase(phase, increment);
    }
    return phase;
}

} // namespace tessavane

#pragma once

#include "dsp/hot_path.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "modules/lanes.h"
#include "modules/soft_clip.h"

namespace tessavane {

inline constexpr std::size_t combBufferSize = 8192;

// The loop's filters and feedback for one sample, written once for one float
// and for a vector of lanes (one resonator per lane): x0 and x1 are the
// samples the integer delay reads, and the result is what the loop writes.
template <class V>
TESSAVANE_INLINE V combLoop(V x, V x0, V x1, V allpassCoefficient, V& allpassState, V lossPole, V lossComplement,
                            V& lossState, V loopGain)
{
    const V y = allpassCoefficient * (x0 - allpassState) + x1;
    allpassState = y;
    const V l = y * lossComplement + lossPole * lossState;
    lossState = l;
    return l * loopGain + x;
}

// A feedback loop tuned to one period of a note (or half a period with the
// feedback inverted, which leaves only the odd harmonics): an integer delay
// line, a first-order allpass for the fractional part of the delay and a
// one-pole lowpass that damps the upper harmonics. The tuning takes both
// filters' phase delay at the fundamental into account, so the loop is exact
// there.
struct CombResonator {
    std::array<float, combBufferSize> buffer{};
    std::uint64_t writeIndex = 0;
    std::uint64_t delayInteger = 1;  // N, 1..8188
    float allpassCoefficient = 0.0f; // A(z) = (c + z^-1) / (1 + c z^-1)
    float allpassState = 0.0f;       // the allpass's previous output
    float lossState = 0.0f;          // the loss filter's previous output
    float lossPole = 0.0f;           // H(z) = (1 - p) / (1 - p z^-1), p in 0..0.5
    float sampleRate = 48000.0f;
    float frequency = 440.0f;      // requested
    float tunedFrequency = 440.0f; // after limiting to what the buffer holds
    float decayTime = 0.0f;        // seconds to -60 dB at the fundamental; 0 = no feedback
    float lossGain = 1.0f;         // |H| at the tuned frequency
    float loopGain = 0.0f;         // negative for the half-period loop
    float outputGain = 1.0f;
    bool halfPeriod = false;

    void setSampleRate(float rate);
    void setFrequency(float f);
    void setDecay(float seconds);
    // Recomputes the delay, both filters and the loop gain from sampleRate,
    // frequency and decayTime.
    void retune();

    // One sample through the loop; `gain` is the tap's Amount-dependent
    // output gain. Only the output is limited, never the loop itself.
    TESSAVANE_INLINE float process(float x, float gain)
    {
        constexpr std::uint64_t mask = combBufferSize - 1;
        const std::uint64_t i = writeIndex;
        const float x0 = buffer[(i - delayInteger) & mask];
        const float x1 = buffer[(i - delayInteger - 1) & mask];
        const float w =
            combLoop(x, x0, x1, allpassCoefficient, allpassState, lossPole, 1.0f - lossPole, lossState, loopGain);
        buffer[i] = w;
        writeIndex = (i + 1) & mask;
        return softClip(gain * outputGain * w);
    }

    // Silences the loop; the tuning stays.
    void clear();

    // True when `frames` samples of +0 input would leave the loop writing
    // nothing but +0: both filter states hold +0 and so does every sample
    // those frames read from before the first of them. The loop then gives
    // zeros throughout, and passSilence() has the same effect on its state.
    bool restsThroughSilence(std::uint64_t frames) const;

    // What `frames` samples of +0 input do to a loop that rests through
    // them: +0 written at each position, the filter states unchanged.
    void passSilence(std::uint64_t frames);

private:
    void updateLoopGain();
};

// Resonators in lockstep, one per lane: in[k][lane] is frame k of the lane's
// input and out[k][lane] what process(in, gains[lane]) gives for it. A lane
// without a resonator (null) runs on zeros and its output means nothing.
void processCombLanes(const std::array<CombResonator*, laneCount>& combs, const std::array<float, laneCount>& gains,
                      const float (*in)[laneCount], float (*out)[laneCount], std::uint64_t frames);

// Tunes one resonator to a tap's note and Amount and returns its output gain
// (3 dB for the full-period loop, 5 dB for the half-period one, plus up to
// 11 dB as Amount rises from 30 % to 100 %). `ratio` is the note's frequency
// ratio to 440 Hz, `frequency` the note in Hz and a = (amount - 0.3) *
// 1.4285715.
float tuneComb(CombResonator& comb, float ratio, float frequency, float amount, float a);

} // namespace tessavane

#pragma once

#include "dsp/hot_path.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tessavane {

inline constexpr std::size_t tapHeadCount = 4;
inline constexpr std::size_t feedbackHead = 4;
inline constexpr std::size_t headCount = 5;
// The longest stretch the bulk forms take at once; bounds their stack arrays.
inline constexpr std::uint64_t maxStretchFrames = 256;

// What the line stores of a sample. The only limiter of the feedback loop:
// nothing above full scale is ever stored, so even 100 % feedback cannot run
// away. A NaN (a NaN input sample, or an infinite one with the input gain
// at 0) is stored as silence: kept, it would echo and feed back until the
// next reset.
TESSAVANE_INLINE float limitForLine(float sample)
{
    return sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : (std::isnan(sample) ? 0.0f : sample));
}

// One read position of the delay line. A change of length crossfades
// linearly from `previousLength` to `length`; a request that arrives during a
// fade is parked in `pendingLength` and starts when the fade ends.
struct DelayHead {
    std::uint64_t length = 1;
    std::uint64_t previousLength = 1;
    std::uint64_t pendingLength = 1;
    std::uint64_t fadeCounter = 0;
    float fadeGain = 0.0f;
    bool fading = false;
};

// The circular mono buffer of 24 seconds plus one sample, with its five
// heads (taps 1 to 4, then feedback).
struct DelayLine {
    std::uint64_t maxLength = 1;
    std::vector<float> buffer;
    std::uint64_t writeIndex = 0;
    std::uint64_t filled = 0;
    // Whether the writes have gone round the buffer since it was last all
    // zeros. Until they have, everything from writeIndex on is still zero,
    // so clear() need not rewrite it: resetting a line at a high rate costs
    // what was written, not 24 seconds of samples.
    bool wrapped = false;
    std::uint64_t fadeLength = 1440;
    float fadeStep = 1.0f / 1440.0f;
    std::array<DelayHead, headCount> heads{};

    // Allocates the buffer for the rate; may throw std::bad_alloc.
    explicit DelayLine(float sampleRate);
    // Makes this the line a new one for the rate would be (but for the fade
    // length: retime it too), within the storage it already has, so that a
    // host going back and forth between rates does not allocate and touch
    // 24 seconds of memory each time. False, with the line unchanged, when
    // the storage is too small.
    bool reshape(float sampleRate);

    void retime(float sampleRate);
    void clear();
    void settleHeads();
    void setLengthNow(std::size_t head, std::uint64_t samples);
    void requestLength(std::size_t head, std::uint64_t samples);
    void forget() { filled = 0; }

    TESSAVANE_INLINE float readHead(std::size_t head) const
    {
        const DelayHead& h = heads[head];
        const float fresh = sampleAt(h.length);
        if (!h.fading)
            return fresh;
        return crossfade(h.fadeGain, fresh, sampleAt(h.previousLength));
    }

    TESSAVANE_INLINE void push(float sample)
    {
        const std::uint64_t size = buffer.size();
        buffer[writeIndex] = sample;
        if (writeIndex + 1 == size) {
            writeIndex = 0;
            wrapped = true;
        } else {
            ++writeIndex;
        }
        if (filled < size)
            ++filled;
    }

    // Bulk forms for a stretch of frames in which no fade ends and every
    // length a head reads (both, while it fades) is at least `frames`, so no
    // read sees a sample written in the same stretch. readStretch gives what readHead would on each frame:
    // where the samples lie in one piece and the head does not fade, the
    // buffer itself (valid until the next push), else `scratch` filled with
    // them. pushStretch writes as push would, and advanceFadesBy moves the
    // fades on as `frames` calls of advanceFades would.
    const float* readStretch(std::size_t head, float* scratch, std::uint64_t frames) const;
    void pushStretch(const float* samples, std::uint64_t frames);
    void advanceFadesBy(std::uint64_t frames);

    void advanceFades()
    {
        for (DelayHead& h : heads)
            if (h.fading)
                advanceFade(h);
    }

private:
    // The value written `delay` samples before the current one, or silence
    // when that lies beyond the valid history.
    TESSAVANE_INLINE float sampleAt(std::uint64_t delay) const
    {
        if (delay > filled)
            return 0.0f;
        return buffer[positionOf(delay)];
    }

    // Where the sample written `delay` samples before the current one lies.
    TESSAVANE_INLINE std::uint64_t positionOf(std::uint64_t delay) const
    {
        return delay > writeIndex ? writeIndex + buffer.size() - delay : writeIndex - delay;
    }

    // A fading head's read: from the old length's sample at gain 0 to the
    // new one's at gain 1, as one fused step.
    TESSAVANE_INLINE static float crossfade(float gain, float fresh, float old)
    {
        return std::fma(gain, fresh - old, old);
    }

    // The gain of a fade `counter` frames in.
    float fadeGainAt(std::uint64_t counter) const { return static_cast<float>(counter) * fadeStep; }

    void advanceFade(DelayHead& h);
    std::uint64_t framesBeforeHistory(std::uint64_t delay, std::uint64_t frames) const;
    void copyStretch(std::uint64_t delay, float* out, std::uint64_t frames) const;
};

} // namespace tessavane

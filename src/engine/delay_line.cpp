#include "engine/delay_line.h"

#include <algorithm>
#include <cmath>

namespace tessavane {

namespace {

std::uint64_t maxLengthFor(float sampleRate)
{
    const auto samples = static_cast<std::uint64_t>(static_cast<double>(sampleRate) * 24.0 + 0.5);
    return samples == 0 ? 1 : samples;
}

// 30 ms, written as the float just above it, as the fade length has always
// been computed; at every whole or half-hertz rate up to 768 kHz the length
// is the same as with 0.03f.
constexpr float headFadeSeconds = 0.030000001f;

} // namespace

DelayLine::DelayLine(float sampleRate) : maxLength(maxLengthFor(sampleRate))
{
    buffer.assign(maxLength + 1, 0.0f);
    filled = buffer.size();
}

bool DelayLine::reshape(float sampleRate)
{
    const std::uint64_t length = maxLengthFor(sampleRate);
    if (length + 1 > buffer.capacity())
        return false;
    // Zeros what was written at the old length; growing zeros what it adds.
    clear();
    buffer.resize(length + 1);
    maxLength = length;
    filled = buffer.size();
    heads = {};
    return true;
}

void DelayLine::retime(float sampleRate)
{
    const auto samples = static_cast<std::uint64_t>(sampleRate * headFadeSeconds + 0.5f);
    fadeLength = samples == 0 ? 1 : samples;
    fadeStep = 1.0f / static_cast<float>(fadeLength);
}

void DelayLine::clear()
{
    std::fill_n(buffer.begin(), wrapped ? buffer.size() : writeIndex, 0.0f);
    writeIndex = 0;
    wrapped = false;
    filled = buffer.size();
    settleHeads();
}

void DelayLine::settleHeads()
{
    for (DelayHead& h : heads) {
        const std::uint64_t value = h.fading ? h.pendingLength : h.length;
        h.length = value;
        h.pendingLength = value;
        h.fading = false;
    }
}

void DelayLine::setLengthNow(std::size_t head, std::uint64_t samples)
{
    DelayHead& h = heads[head];
    h.length = samples;
    h.pendingLength = samples;
    h.fading = false;
}

void DelayLine::requestLength(std::size_t head, std::uint64_t samples)
{
    DelayHead& h = heads[head];
    if (h.fading) {
        // Only the latest request made during a fade survives.
        h.pendingLength = samples;
        return;
    }
    if (samples == h.length)
        return;
    h.previousLength = h.length;
    h.length = samples;
    h.pendingLength = samples;
    h.fadeCounter = 0;
    h.fadeGain = 0.0f;
    h.fading = true;
}

std::uint64_t DelayLine::framesBeforeHistory(std::uint64_t delay, std::uint64_t frames) const
{
    return delay > filled ? std::min(frames, delay - filled) : 0;
}

void DelayLine::copyStretch(std::uint64_t delay, float* out, std::uint64_t frames) const
{
    const std::uint64_t position = positionOf(delay);
    const std::uint64_t beforeWrap = std::min(frames, buffer.size() - position);
    std::copy_n(buffer.data() + position, beforeWrap, out);
    std::copy_n(buffer.data(), frames - beforeWrap, out + beforeWrap);
    // The history grows by one sample a frame: what lies beyond it reads as
    // silence until it is reached, as in sampleAt.
    std::fill_n(out, framesBeforeHistory(delay, frames), 0.0f);
}

TESSAVANE_HOT_PATH const float* DelayLine::readStretch(std::size_t head, float* scratch, std::uint64_t frames) const
{
    const DelayHead& h = heads[head];
    if (!h.fading) {
        const std::uint64_t position = positionOf(h.length);
        if (frames <= buffer.size() - position && framesBeforeHistory(h.length, frames) == 0)
            return buffer.data() + position;
        copyStretch(h.length, scratch, frames);
        return scratch;
    }
    // The gain on frame k is the one advanceFade leaves after k frames (on
    // frame 0 the stored fadeGain, which is the same value).
    float old[maxStretchFrames];
    copyStretch(h.length, scratch, frames);
    copyStretch(h.previousLength, old, frames);
    for (std::uint64_t k = 0; k < frames; ++k)
        scratch[k] = crossfade(fadeGainAt(h.fadeCounter + k), scratch[k], old[k]);
    return scratch;
}

void DelayLine::pushStretch(const float* samples, std::uint64_t frames)
{
    const std::uint64_t size = buffer.size();
    const std::uint64_t beforeWrap = std::min(frames, size - writeIndex);
    std::copy_n(samples, beforeWrap, buffer.data() + writeIndex);
    std::copy_n(samples + beforeWrap, frames - beforeWrap, buffer.data());
    wrapped = wrapped || writeIndex + frames >= size;
    writeIndex = (writeIndex + frames) % size;
    filled = std::min(size, filled + frames);
}

void DelayLine::advanceFadesBy(std::uint64_t frames)
{
    for (DelayHead& h : heads) {
        if (!h.fading)
            continue;
        h.fadeCounter += frames;
        h.fadeGain = fadeGainAt(h.fadeCounter);
    }
}

void DelayLine::advanceFade(DelayHead& h)
{
    ++h.fadeCounter;
    if (h.fadeCounter < fadeLength) {
        h.fadeGain = fadeGainAt(h.fadeCounter);
        return;
    }
    h.fading = false;
    if (h.pendingLength != h.length) {
        h.previousLength = h.length;
        h.length = h.pendingLength;
        h.fadeCounter = 0;
        h.fadeGain = 0.0f;
        h.fading = true;
    }
}

} // namespace tessavane

#include "engine/activity.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "params/status_ports.h"

namespace tessavane {

float peakDecibels(std::uint32_t peakBits)
{
    const float peak = std::bit_cast<float>(peakBits);
    if (std::isnan(peak))
        return meterCeiling;
    if (!(peak > 0.0f))
        return meterFloor;
    // 20 log10(peak) as 20 log10(2) log2(peak): the same reading to a few
    // millionths of a decibel, for half the cost of log10 in the C library.
    constexpr float decibelsPerOctave = 6.0206000f;
    return std::clamp(decibelsPerOctave * std::log2(peak), meterFloor, meterCeiling);
}

namespace {

// A gain as a percentage to four decimals: the setters store 80 % as
// 0.79999995, which a host would show as 79.9999924.
float levelPercent(float gain)
{
    return std::round(gain * 1e6f) / 1e4f;
}

} // namespace

EngineActivity readActivity(const TapDelayEngine& engine)
{
    EngineActivity activity{};
    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        const TapChannel& channel = engine.taps[tap];
        activity.taps[tap] = {channel.pitch.current, levelPercent(channel.level.current),
                              peakDecibels(engine.meters.taps[tap])};
    }
    activity.leftMeterDb = peakDecibels(engine.meters.left);
    activity.rightMeterDb = peakDecibels(engine.meters.right);
    return activity;
}

namespace {

// Magnitudes compared as their bits without the sign, which order as the
// values do (a NaN above them all): the loop then vectorises.
bool isQuiet(const float* samples, std::uint64_t count)
{
    std::int32_t loudest = 0;
    for (std::uint64_t k = 0; k < count; ++k)
        loudest = std::max(loudest, std::bit_cast<std::int32_t>(samples[k]) & 0x7FFFFFFF);
    return loudest < std::bit_cast<std::int32_t>(restLevel);
}

bool isQuiet(float value)
{
    return isQuiet(&value, 1);
}

// The latest `count` samples written to a ring of `size` whose next write
// goes to `writeIndex`.
bool latestQuiet(const float* ring, std::uint64_t size, std::uint64_t writeIndex, std::uint64_t count)
{
    count = std::min(count, size);
    const std::uint64_t first = (writeIndex + size - count) % size;
    const std::uint64_t beforeWrap = std::min(count, size - first);
    return isQuiet(ring + first, beforeWrap) && isQuiet(ring, count - beforeWrap);
}

bool wroteQuiet(const DelayLine& line, std::uint64_t count)
{
    return latestQuiet(line.buffer.data(), line.buffer.size(), line.writeIndex, count);
}

std::uint64_t longestHead(const DelayLine& line)
{
    std::uint64_t longest = 0;
    for (const DelayHead& head : line.heads)
        longest = std::max({longest, head.length, head.fading ? head.previousLength : 0});
    return longest;
}

// A comb's loop states and every sample it will still read.
bool combQuiet(const CombResonator& comb)
{
    if (!isQuiet(comb.allpassState) || !isQuiet(comb.lossState))
        return false;
    return latestQuiet(comb.buffer.data(), combBufferSize, comb.writeIndex, comb.delayInteger + 2);
}

bool moduleQuiet(const TapModules& modules, ModuleKind kind)
{
    switch (kind) {
    case ModuleKind::Ladder: {
        bool quiet = isQuiet(modules.ladder.feedbackSample);
        for (const LadderStage& stage : modules.ladder.stages)
            quiet = quiet && isQuiet(stage.state);
        return quiet;
    }
    case ModuleKind::Comb:
        return combQuiet(modules.combs[0]);
    case ModuleKind::OddComb:
        return combQuiet(modules.combs[1]);
    default:
        return true; // a ring modulator only scales what it reads; Off keeps nothing
    }
}

// A tap whose level rests at 0 is not processed, and keeps its state for
// when it sounds again, asleep or not.
bool tapAtRest(const TapChannel& tap)
{
    if (tap.isSilent())
        return true;
    return tap.level.isSettled() && tap.panLeft.isSettled() && tap.panRight.isSettled() && tap.mix.isSettled() &&
           tap.pitch.isSettled() && tap.amount.isSettled() && tap.pitch.current == tap.appliedPitch &&
           tap.amount.current == tap.appliedAmount && tap.moduleFadeCounter == 0 &&
           moduleQuiet(tap.modules, tap.module);
}

bool fadesAtRest(const TapDelayEngine& engine)
{
    if (engine.resetCountdown != 0 || engine.bypass.isFading() || !engine.inputGain.isSettled() ||
        !engine.feedbackGain.isSettled() || !engine.dryGain.isSettled() || !engine.wetGain.isSettled())
        return false;
    for (const DelayHead& head : engine.delayLine->heads)
        if (head.fading)
            return false;
    return true;
}

} // namespace

void RestWatch::beforeBlock(const float* input, std::uint64_t frames)
{
    inputQuiet = isQuiet(input, frames);
}

// Once every sample a head can read is near silence, what the line feeds
// back is too, and it stays so while the input is silent.
bool RestWatch::afterBlock(const TapDelayEngine& engine, std::uint64_t frames)
{
    const DelayLine& line = *engine.delayLine;
    quietWrites = wroteQuiet(line, frames) ? quietWrites + std::min(frames, line.buffer.size()) : 0;
    if (!inputQuiet || quietWrites < longestHead(line) || !fadesAtRest(engine))
        return false;
    for (const TapChannel& tap : engine.taps)
        if (!tapAtRest(tap))
            return false;
    return true;
}

} // namespace tessavane

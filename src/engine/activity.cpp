#include "engine/activity.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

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

namespace {

// The margin a ring's start is taken with beyond what a loop's gain alone
// bounds (its filters can peak over a pass): 60 dB.
constexpr double ringMargin = 1e3;

// Frames until a loop that multiplies what it holds by `gain` (below 1)
// every `passFrames` brings `start` below rest.
double ringFrames(double gain, double start, double passFrames)
{
    if (!(gain > 0.0))
        return passFrames;
    return std::ceil(std::log(restLevel / (start * ringMargin)) / std::log(gain)) * passFrames;
}

// What a loop of `gain` can build up from inputs within ±1.
double loopPeak(double gain)
{
    return 1.0 / (1.0 - gain);
}

double headLongest(const DelayHead& head)
{
    return static_cast<double>(std::max({head.length, head.previousLength, head.fading ? head.pendingLength : 0}));
}

// The ladder rings on its four stages' poles, and at its resonance, whose
// loop gain at the note is the Amount, on the note's period (once per
// period, a slower decay than its loop's half-period pass).
double ladderRing(const TapChannel& tap, float sampleRate)
{
    const double amount = std::max(tap.amount.current, tap.amount.target);
    if (amount >= 1.0)
        return std::numeric_limits<double>::infinity();
    const double lowestPitch = std::min(tap.pitch.current, tap.pitch.target);
    const double period = sampleRate / (440.0 * std::exp2((lowestPitch - 69.0) / 12.0));
    double pole = 0.0;
    for (const LadderStage& stage : tap.modules.ladder.stages)
        pole = std::max(pole, double{stage.pole});
    // Four poles in a row ring as n^3 pole^n: a pass of four frames covers it.
    return ringFrames(pole, 1.0, 4.0) + ringFrames(amount, loopPeak(amount), std::ceil(period));
}

double combRing(const CombResonator& comb)
{
    const double gain = std::fabs(comb.loopGain);
    return ringFrames(gain, loopPeak(gain), static_cast<double>(comb.delayInteger + 2));
}

double moduleRing(const TapChannel& tap, ModuleKind kind, float sampleRate)
{
    switch (kind) {
    case ModuleKind::Ladder:
        return ladderRing(tap, sampleRate);
    case ModuleKind::Comb:
        return combRing(tap.modules.combs[0]);
    case ModuleKind::OddComb:
        return combRing(tap.modules.combs[1]);
    default:
        return 0.0; // a ring modulator only scales what it reads; Off keeps nothing
    }
}

} // namespace

std::uint64_t tailFrames(const TapDelayEngine& engine)
{
    const DelayLine& line = *engine.delayLine;
    double longest = 0.0;
    for (const DelayHead& head : line.heads)
        longest = std::max(longest, headLongest(head));
    // The line holds at most full scale; every pass through the feedback
    // head scales it by the feedback.
    const double feedback = std::max(engine.feedbackGain.current, engine.feedbackGain.target);
    if (feedback >= 1.0)
        return endlessTail;
    const double echoes = longest + static_cast<double>(2 * line.fadeLength) +
                          (feedback > 0.0 ? ringFrames(feedback, 1.0, headLongest(line.heads[feedbackHead])) : 0.0);
    double modules = 0.0;
    for (const TapChannel& tap : engine.taps) {
        if (tap.isSilent())
            continue; // not played, and keeps its state until it sounds again
        modules = std::max(modules, moduleRing(tap, tap.module, engine.sampleRate));
        if (tap.moduleFadeCounter != 0)
            modules = std::max(modules, moduleRing(tap, tap.previousModule, engine.sampleRate));
    }
    const double total = echoes + modules + static_cast<double>(engine.resetFadeLength + controlPeriod);
    return total < 1e18 ? static_cast<std::uint64_t>(total) : endlessTail;
}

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

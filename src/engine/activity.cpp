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

} // namespace tessavane

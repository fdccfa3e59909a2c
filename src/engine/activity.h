#pragma once

#include <array>
#include <cstdint>

#include "engine/tap_delay_engine.h"

namespace tessavane {

// A peak kept as magnitude bits, in dBFS within the meters' range: silence
// reads the floor, anything beyond the ceiling (a NaN included) the ceiling.
float peakDecibels(std::uint32_t peakBits);

// What one tap does right now: the MIDI note its module is tuned to and its
// level in percent, both where their glides have got to, and the peak of
// its echo since the meters were last cleared.
struct TapActivity {
    float pitch;
    float levelPercent;
    float meterDb;
};

// What the engine plays, for a host or a window to show.
struct EngineActivity {
    std::array<TapActivity, tapCount> taps;
    float leftMeterDb;
    float rightMeterDb;
};

EngineActivity readActivity(const TapDelayEngine& engine);

} // namespace tessavane

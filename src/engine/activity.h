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

// The magnitude below which a sample, or a module's state, counts as at
// rest: 140 dB under full scale, so that whatever the modules and gains
// make of what is left stays far below hearing.
inline constexpr float restLevel = 1e-7f;

// Follows the engine towards rest, block by block: the input silent, the
// line holding nothing but near-silence as far back as any head reads,
// every module near silence, and no smoother, crossfade or fade moving.
// From there silence in gives silence out until the next input or change,
// so a host may stop calling until then.
// How many frames of silent input the output may still sound for, from
// what the engine holds now: the line's echoes until the feedback has let
// them fall below rest, then what the modules ring on. Endless while the
// engine can ring for ever: feedback at 100 %, or a ladder at the edge of
// self-oscillation (Amount 100 %). A bound with a wide margin, never less
// than what plays; a change of a control or new input asks again.
inline constexpr std::uint64_t endlessTail = UINT64_MAX;
std::uint64_t tailFrames(const TapDelayEngine& engine);

class RestWatch {
public:
    // Before a block is processed (its outputs may overwrite its input).
    void beforeBlock(const float* input, std::uint64_t frames);
    // After it: whether the engine is at rest.
    bool afterBlock(const TapDelayEngine& engine, std::uint64_t frames);

private:
    bool inputQuiet = false;
    // How many of the latest samples written to the line are near silence.
    std::uint64_t quietWrites = 0;
};

} // namespace tessavane

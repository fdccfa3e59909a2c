#pragma once

#include <array>
#include <cstdint>

#include "engine/tap_delay_plugin.h"

namespace tessavane {

// One control port: where it is, what it accepts, what the bundle declares
// as its default, and the setter that turns an accepted value into engine
// state.
struct ParameterSpec {
    std::uint32_t port;
    const char* symbol;
    float minimum;
    float maximum;
    float defaultValue;
    void (TapDelayPlugin::*setter)(float);
};

// The controls of one tap, in port order, for taps 1 to 4.
#define TESSAVANE_TAP_ROWS(N, firstPort, level, pan)                                             \
    ParameterSpec{firstPort + 0, "t" #N "Time", 0.0f, 16.0f, 7.0f, &TapDelayPlugin::setTapTime<N>},    \
    ParameterSpec{firstPort + 1, "t" #N "Level", 0.0f, 100.0f, level, &TapDelayPlugin::setTapLevel<N>}, \
    ParameterSpec{firstPort + 2, "t" #N "Pan", -100.0f, 100.0f, pan, &TapDelayPlugin::setTapPan<N>},    \
    ParameterSpec{firstPort + 3, "t" #N "Module", 0.0f, 4.0f, 0.0f, &TapDelayPlugin::setTapModule<N>},  \
    ParameterSpec{firstPort + 4, "t" #N "Note", 0.0f, 11.0f, 9.0f, &TapDelayPlugin::setTapNote<N>},     \
    ParameterSpec{firstPort + 5, "t" #N "Octave", 0.0f, 8.0f, 3.0f, &TapDelayPlugin::setTapOctave<N>},  \
    ParameterSpec{firstPort + 6, "t" #N "Mix", 0.0f, 100.0f, 100.0f, &TapDelayPlugin::setTapMix<N>},    \
    ParameterSpec{firstPort + 7, "t" #N "Amount", 0.0f, 100.0f, 50.0f, &TapDelayPlugin::setTapAmount<N>}

// Row k is port k + 3. The polling walks it in this order, so `fbTime` is set
// before `tempo`, and a tap's Time before its Note before its Octave.
inline constexpr std::array<ParameterSpec, controlCount> ParameterTable{{
    {3, "input", 0.0f, 100.0f, 100.0f, &TapDelayPlugin::setInput},
    {4, "fbTime", 0.0f, 22.0f, 10.0f, &TapDelayPlugin::setFbTime},
    {5, "feedback", 0.0f, 100.0f, 35.0f, &TapDelayPlugin::setFeedback},
    {6, "mix", 0.0f, 100.0f, 50.0f, &TapDelayPlugin::setMix},
    {7, "tempo", 40.0f, 300.0f, 120.0f, &TapDelayPlugin::setTempo},
    TESSAVANE_TAP_ROWS(1, 8, 80.0f, -50.0f),
    TESSAVANE_TAP_ROWS(2, 16, 65.0f, 50.0f),
    TESSAVANE_TAP_ROWS(3, 24, 50.0f, -25.0f),
    TESSAVANE_TAP_ROWS(4, 32, 0.0f, 25.0f),
}};

#undef TESSAVANE_TAP_ROWS

} // namespace tessavane

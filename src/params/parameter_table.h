#pragma once

#include <array>
#include <cstdint>

#include "engine/tap_delay_engine.h"
#include "params/control_table.h"

namespace tessavane {

// One control port as the polling sees it: where it is, what it accepts, its
// declared default, and the setter that turns an accepted value into engine
// state. Everything but the setter is read from the control's row in
// ControlTable.
struct ParameterSpec {
    std::uint32_t port;
    const char* symbol;
    float minimum;
    float maximum;
    float defaultValue;
    void (TapDelayEngine::*setter)(float);
};

// Setters point into the engine: the host boundary only finds and calls them.
using ControlSetter = void (TapDelayEngine::*)(float);

#define TESSAVANE_TAP_SETTERS(N)                                                                                       \
    &TapDelayEngine::setTapTime<N>, &TapDelayEngine::setTapLevel<N>, &TapDelayEngine::setTapPan<N>,                    \
        &TapDelayEngine::setTapModule<N>, &TapDelayEngine::setTapNote<N>, &TapDelayEngine::setTapOctave<N>,            \
        &TapDelayEngine::setTapMix<N>, &TapDelayEngine::setTapAmount<N>

// The setter of each row of ControlTable, in the same order.
inline constexpr std::array<ControlSetter, controlCount> controlSetters{{
    &TapDelayEngine::setInput,
    &TapDelayEngine::setFbTime,
    &TapDelayEngine::setFeedback,
    &TapDelayEngine::setMix,
    &TapDelayEngine::setTempo,
    TESSAVANE_TAP_SETTERS(1),
    TESSAVANE_TAP_SETTERS(2),
    TESSAVANE_TAP_SETTERS(3),
    TESSAVANE_TAP_SETTERS(4),
}};

#undef TESSAVANE_TAP_SETTERS

// Row k is port k + 3. The polling walks it in this order, so `fbTime` is set
// before `tempo`, and a tap's Time before its Note before its Octave.
inline constexpr std::array<ParameterSpec, controlCount> ParameterTable = [] {
    std::array<ParameterSpec, controlCount> table{};
    for (std::size_t row = 0; row < controlCount; ++row) {
        const ControlSpec& control = ControlTable[row];
        table[row] = {control.port,    control.symbol,       control.minimum,
                      control.maximum, control.defaultValue, controlSetters[row]};
    }
    return table;
}();

} // namespace tessavane

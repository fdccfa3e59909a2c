#pragma once

#include <array>
#include <cstdint>

#include "engine/tap_delay_plugin.h"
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
    void (TapDelayPlugin::*setter)(float);
};

using ControlSetter = void (TapDelayPlugin::*)(float);

#define TESSAVANE_TAP_SETTERS(N)                                                                     \
    &TapDelayPlugin::setTapTime<N>, &TapDelayPlugin::setTapLevel<N>, &TapDelayPlugin::setTapPan<N>,   \
        &TapDelayPlugin::setTapModule<N>, &TapDelayPlugin::setTapNote<N>, &TapDelayPlugin::setTapOctave<N>, \
        &TapDelayPlugin::setTapMix<N>, &TapDelayPlugin::setTapAmount<N>

// The setter of each row of ControlTable, in the same order.
inline constexpr std::array<ControlSetter, controlCount> controlSetters{{
    &TapDelayPlugin::setInput,
    &TapDelayPlugin::setFbTime,
    &TapDelayPlugin::setFeedback,
    &TapDelayPlugin::setMix,
    &TapDelayPlugin::setTempo,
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
        table[row] = {control.port, control.symbol, control.minimum, control.maximum, control.defaultValue,
                      controlSetters[row]};
    }
    return table;
}();

} // namespace tessavane

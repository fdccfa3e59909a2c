#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/tap_delay_engine.h"
#include "params/control_table.h"

namespace tessavane {

// What a row's value is handed to: a setter of the whole engine, or a tap
// setter together with its tap (the `t1Level` row is the Level setter of
// tap 0).
struct ControlSetter {
    void (TapDelayEngine::*global)(float) = nullptr;
    void (TapDelayEngine::*perTap)(std::size_t, float) = nullptr;
    std::size_t tap = 0;

    void operator()(TapDelayEngine& engine, float value) const
    {
        if (perTap != nullptr)
            (engine.*perTap)(tap, value);
        else
            (engine.*global)(value);
    }
};

// One control port as a host boundary sees it: where it is, what it
// accepts, its declared default, and the setter that turns an accepted
// value into engine state. Everything but the setter is read from the
// control's row in ControlTable.
struct ParameterSpec {
    std::uint32_t port;
    const char* symbol;
    float minimum;
    float maximum;
    float defaultValue;
    ControlSetter setter;
};

namespace detail {

inline constexpr std::array<void (TapDelayEngine::*)(float), firstTapRow> globalSetters{
    &TapDelayEngine::setInput, &TapDelayEngine::setFbTime, &TapDelayEngine::setFeedback,
    &TapDelayEngine::setMix,   &TapDelayEngine::setTempo,
};

// In the order of TapControl.
inline constexpr std::array<void (TapDelayEngine::*)(std::size_t, float), controlsPerTap> tapSetters{
    &TapDelayEngine::setTapTime,   &TapDelayEngine::setTapLevel,  &TapDelayEngine::setTapPan,
    &TapDelayEngine::setTapModule, &TapDelayEngine::setTapNote,   &TapDelayEngine::setTapOctave,
    &TapDelayEngine::setTapMix,    &TapDelayEngine::setTapAmount,
};

constexpr ControlSetter setterOfRow(std::size_t row)
{
    if (row < firstTapRow)
        return {globalSetters[row], nullptr, 0};
    const std::size_t tapRow = row - firstTapRow;
    return {nullptr, tapSetters[tapRow % controlsPerTap], tapRow / controlsPerTap};
}

} // namespace detail

// Row k is port k + 3. The polling walks it in this order, so `fbTime` is set
// before `tempo`, and a tap's Time before its Note before its Octave.
inline constexpr std::array<ParameterSpec, controlCount> ParameterTable = [] {
    std::array<ParameterSpec, controlCount> table{};
    for (std::size_t row = 0; row < controlCount; ++row) {
        const ControlSpec& control = ControlTable[row];
        table[row] = {control.port,    control.symbol,       control.minimum,
                      control.maximum, control.defaultValue, detail::setterOfRow(row)};
    }
    return table;
}();

// A control's value handed to its setter (for a tap control: the control's
// setter applied to its tap). `row` is the control's row in ControlTable
// (port = row + 3). NaN is ignored. The control path (ControlMemory) has
// already held the value within the row's range; the setter limits
// whatever it is given again, since MIDI controllers and chords call the
// setters directly with values of their own.
void applyControl(TapDelayEngine& engine, std::size_t row, float value);

} // namespace tessavane

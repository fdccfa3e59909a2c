#pragma once

// The controls as CLAP parameters: ids, ranges, flags, and the text a host
// shows for a value and reads back from its user. The words are the
// window's, so the host's automation lanes and the window agree.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <clap/ext/params.h>

#include "params/control_table.h"
#include "ui/control_values.h"

namespace tessavane::clap {

// A parameter's id is its control's LV2 port index: ports never change
// meaning and new ones only come after the last, so no id is ever reused.
constexpr clap_id parameterId(std::size_t row)
{
    return ControlTable[row].port;
}

// The table row of a parameter id; nothing for an id no parameter has.
constexpr std::optional<std::size_t> rowOfParameter(clap_id id)
{
    if (id < firstControlPort || id >= firstControlPort + controlCount)
        return std::nullopt;
    return id - firstControlPort;
}

void describeParameter(std::size_t row, clap_param_info_t& info);

// A value as this door takes it: limited to the range and, for a stepped
// parameter, cut to the step a cast to an integer gives, as the CLAP
// headers convert stepped values (2.6 is step 2). The LV2 ports keep their
// own rule, the nearest step.
float acceptedValue(std::size_t row, double value);

// `context` holds the other controls' values: a tap's octave reads as the
// note it tunes to, and its amount as what its module makes of it.
bool formatValue(std::size_t row, double value, const ui::ControlValues& context, char* text, std::uint32_t size);

// Reads what formatValue writes (a step's label, a number with or without
// its unit, a pan side, a note name for an octave, seconds for a comb's
// decay), limited to the control's range.
std::optional<double> parseValue(std::size_t row, const char* text);

} // namespace tessavane::clap

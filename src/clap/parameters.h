#pragma once

// The controls as CLAP parameters: ids, ranges, flags, and the text a host
// shows for a value and reads back from its user. The words are the
// window's, so the host's automation lanes and the window agree.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <clap/ext/params.h>

#include "params/control_table.h"
#include "params/port_facts.h"
#include "words/control_values.h"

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

// The host's bypass: the LV2 build's `enabled` port, turned round as CLAP
// wants it (1 bypasses), with the same trails. Its id is that port's index.
inline constexpr clap_id bypassParameterId = enabledPort;
inline constexpr std::uint32_t parameterCount = controlCount + 1;

// The parameter at `index`: the controls in row order, then the bypass.
void describeParameter(std::uint32_t index, clap_param_info_t& info);

// "Off" or "On"; read back from those words or 0 and 1.
bool formatBypass(double value, char* text, std::uint32_t size);
std::optional<double> parseBypass(const char* text);

// A value as this door takes it: limited to the range and, for a stepped
// parameter, cut to the step a cast to an integer gives, as the CLAP
// headers convert stepped values (2.6 is step 2). The LV2 ports keep their
// own rule, the nearest step.
float acceptedValue(std::size_t row, double value);

// `context` holds the other controls' values: a tap's octave reads as the
// note it tunes to, and its amount as what its module makes of it.
bool formatValue(std::size_t row, double value, const ControlValues& context, char* text, std::uint32_t size);

// Reads a typed text as the window's field does, in the window's words:
// one value for the parameter, or nothing when the text means none or a
// value outside the range (nothing is clamped into it). `context` holds
// the other controls' values: a comb's amount reads seconds.
std::optional<double> parseValue(std::size_t row, const char* text, const ControlValues& context);

} // namespace tessavane::clap

#pragma once

// The parameter list as CLAP parameters: ids, ranges, flags, and the text a
// host shows for a value and reads back from its user, all translated from
// the list's rows and the words below the doors.

#include <cstddef>
#include <cstdint>
#include <optional>

#include <clap/ext/params.h>

#include "params/parameter_list.h"
#include "words/control_values.h"

namespace tessavane::clap {

constexpr clap_id parameterId(std::size_t parameter)
{
    return ParameterList[parameter].id;
}

// The table row of a control's parameter id; nothing for the bypass's or
// an id no parameter has.
constexpr std::optional<std::size_t> rowOfParameter(clap_id id)
{
    const std::optional<std::size_t> parameter = parameterWithId(id);
    return parameter && *parameter < controlCount ? parameter : std::nullopt;
}

inline constexpr clap_id bypassParameterId = ParameterList[bypassParameter].id;

// The parameter at `index` of the list.
void describeParameter(std::uint32_t index, clap_param_info_t& info);

// A value as this door takes it: limited to the range and, for a stepped
// parameter, cut to the step a cast to an integer gives, as the CLAP
// headers convert stepped values.
inline float acceptedValue(std::size_t parameter, double value)
{
    return static_cast<float>(tessavane::acceptedValue(ParameterList[parameter], value, StepRule::TruncatedStep));
}

// `context` holds the controls' values the words depend on.
bool formatValue(std::size_t parameter, double value, const ControlValues& context, char* text, std::uint32_t size);
std::optional<double> parseValue(std::size_t parameter, const char* text, const ControlValues& context);

} // namespace tessavane::clap

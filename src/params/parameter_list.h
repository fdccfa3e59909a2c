#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "params/control_laws.h"
#include "params/control_table.h"
#include "params/port_facts.h"

namespace tessavane {

// The plug-in's parameters as every host format lists them: the 37
// controls in row order, then the bypass. A door translates a row into its
// host's record (CLAP's parameter info, VST3's parameter info) and keeps no
// fact of its own about a parameter.

enum ParameterFlag : std::uint32_t {
    ParameterAutomatable = 1u << 0,
    // Whole steps only, from the minimum up: stepCount + 1 values.
    ParameterStepped = 1u << 1,
    // The host's bypass: 1 bypasses, with the echoes ringing out.
    ParameterBypass = 1u << 2,
};

struct ParameterRow {
    // The control's LV2 port index (the bypass: the `enabled` port's):
    // ports never change meaning and new ones only come after the last, so
    // no id is ever reused.
    std::uint32_t id;
    const char* name;
    // "Tap 1" to "Tap 4" for a tap's controls; empty for the others.
    const char* group;
    // The unit a host may show after the value; empty where the value's
    // words carry it.
    const char* unit;
    double minimum;
    double maximum;
    double defaultValue;
    // Steps above the minimum for a stepped parameter, 0 for a continuous one.
    std::uint32_t stepCount;
    std::uint32_t flags;

    constexpr bool has(ParameterFlag flag) const { return (flags & flag) != 0; }
};

inline constexpr std::size_t parameterCount = controlCount + 1;
// The bypass's place in the list; a control's place is its table row.
inline constexpr std::size_t bypassParameter = controlCount;

inline constexpr std::size_t tapsInTable = (controlCount - firstTapRow) / controlsPerTap;
static_assert(firstTapRow + tapsInTable * controlsPerTap == controlCount, "every tap has its eight controls");
inline constexpr std::array<const char*, tapsInTable> tapGroupNames{"Tap 1", "Tap 2", "Tap 3", "Tap 4"};

constexpr const char* unitOf(ControlUnit unit)
{
    switch (unit) {
    case ControlUnit::Percent:
        return "%";
    case ControlUnit::BeatsPerMinute:
        return "BPM";
    default:
        return "";
    }
}

constexpr ParameterRow controlParameter(std::size_t row)
{
    const ControlSpec& control = ControlTable[row];
    return {control.port,
            control.name,
            row >= firstTapRow ? tapGroupNames[(row - firstTapRow) / controlsPerTap] : "",
            unitOf(control.unit),
            control.minimum,
            control.maximum,
            control.defaultValue,
            control.integer ? static_cast<std::uint32_t>(control.maximum - control.minimum) : 0,
            ParameterAutomatable | (control.integer ? ParameterStepped : 0u)};
}

inline constexpr std::array<ParameterRow, parameterCount> ParameterList = [] {
    std::array<ParameterRow, parameterCount> list{};
    for (std::size_t row = 0; row < controlCount; ++row)
        list[row] = controlParameter(row);
    list[bypassParameter] = {
        enabledPort, "Bypass", "", "", 0.0, 1.0, 0.0, 1, ParameterAutomatable | ParameterStepped | ParameterBypass};
    return list;
}();

// Every parameter's value, in the list's order: the controls by row, then
// the bypass (1 bypasses).
using ParameterValues = std::array<float, parameterCount>;

constexpr ParameterValues defaultParameterValues()
{
    ParameterValues values{};
    for (std::size_t place = 0; place < parameterCount; ++place)
        values[place] = static_cast<float>(ParameterList[place].defaultValue);
    return values;
}

// The place in the list of a parameter id; nothing for an id no parameter has.
constexpr std::optional<std::size_t> parameterWithId(std::uint32_t id)
{
    if (id >= firstControlPort && id < firstControlPort + controlCount)
        return id - firstControlPort;
    if (id == enabledPort)
        return bypassParameter;
    return std::nullopt;
}

// Where a plain value lies in the range, 0 at the minimum to 1 at the
// maximum, held within: step k of a stepped parameter is k / stepCount.
constexpr double normalisedOf(const ParameterRow& row, double plain)
{
    return std::clamp((plain - row.minimum) / (row.maximum - row.minimum), 0.0, 1.0);
}

// The plain value at a normalised place, held within the range. The one
// kind of door that speaks in normalised values, VST3's, splits a stepped
// parameter's range into stepCount + 1 equal parts, one a step, so 1 is
// the last step and every step's own place (k / stepCount) falls in its part.
inline double plainOf(const ParameterRow& row, double normalised)
{
    const double place = std::clamp(normalised, 0.0, 1.0);
    if (!row.has(ParameterStepped))
        return row.minimum + place * (row.maximum - row.minimum);
    const double step = std::min(static_cast<double>(row.stepCount), std::floor(place * (row.stepCount + 1.0)));
    return row.minimum + step;
}

// How a door's host turns a value between two steps into a step.
enum class StepRule {
    // LV2: a port may hold any number; the setters take its nearest step
    // (a half rounds up, adding in single precision).
    NearestStep,
    // CLAP: a stepped value is cast to an integer, as the CLAP headers
    // convert it (2.6 is step 2).
    TruncatedStep,
    // VST3: the value is normalised and split by the step count (plainOf).
    StepCount,
};

// The plain value a door acts on for a value in its host's terms (plain,
// or normalised for StepCount): held within the range, and for a stepped
// parameter its step by the door's rule. NaN carries no value: the door
// drops it before this.
inline double acceptedValue(const ParameterRow& row, double value, StepRule rule)
{
    if (rule == StepRule::StepCount)
        return plainOf(row, value);
    const double held = std::clamp(value, row.minimum, row.maximum);
    if (!row.has(ParameterStepped))
        return held;
    if (rule == StepRule::TruncatedStep)
        return std::trunc(held);
    // In single precision, as the setters take a port's float.
    return row.minimum + static_cast<double>(controlIndex(static_cast<float>(held - row.minimum), row.stepCount));
}

} // namespace tessavane

#pragma once

// The controls as VST3 parameters: ids, step counts, flags, the
// normalised values hosts speak in, and the words they show. Then the
// MIDI controllers, which VST3 delivers only as parameters: one hidden
// parameter per controller the plug-in reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "params/control_table.h"
#include "params/port_facts.h"
#include "words/control_values.h"

struct v3_param_info;

namespace tessavane::vst3 {

using ParameterId = std::uint32_t;

// A control's id is its LV2 port index, as in the CLAP build: ports never
// change meaning and new ones only come after the last, so no id is ever
// reused. The bypass takes the LV2 build's `enabled` port's index.
constexpr ParameterId parameterIdOf(std::size_t row)
{
    return ControlTable[row].port;
}
inline constexpr ParameterId bypassParameterId = enabledPort;

// The controllers a tap listens to (16 to 31) and the one that clears the
// echoes (120). Their parameters lie far above any port index, so neither
// can take the other's id.
inline constexpr std::array<std::uint8_t, 17> mappedControllers{16, 17, 18, 19, 20, 21, 22, 23, 24,
                                                                25, 26, 27, 28, 29, 30, 31, 120};
inline constexpr ParameterId firstControllerParameterId = 0x10000;
constexpr ParameterId controllerParameterIdOf(std::uint8_t controller)
{
    return firstControllerParameterId + controller;
}

inline constexpr std::int32_t parameterCount = static_cast<std::int32_t>(controlCount + 1 + mappedControllers.size());

// What an id names.
struct ParameterTarget {
    enum Kind { Control, Bypass, Controller } kind;
    std::size_t row;            // Control
    std::uint8_t controller{0}; // Controller
};
std::optional<ParameterTarget> targetOf(ParameterId id);

// The parameter at `index`: the controls in row order, the bypass, then the
// controllers in the order above.
bool describeParameter(std::int32_t index, v3_param_info& info);

// Between the host's 0..1 and a parameter's own value. A stepped parameter
// takes VST3's rule: its steps share 0..1 in equal parts, the last at 1.
double plainOf(const ParameterTarget& target, double normalised);
double normalisedOf(const ParameterTarget& target, double plain);

// The bypass is on from the upper half; a controller's value is 0..127.
bool bypassedAt(double normalised);
std::uint8_t controllerValueAt(double normalised);

// The words shown for a normalised value, with `context` holding the other
// controls' values (a tap's Octave reads as the note it tunes to, its
// Amount as what its module makes of it).
std::string textOf(const ParameterTarget& target, double normalised, const ControlValues& context);

// The normalised value a typed text means, read as the window's field
// reads it; nothing when it means no value of the parameter.
std::optional<double> normalisedOfText(const ParameterTarget& target, const std::string& text,
                                       const ControlValues& context);

// Whether a change of `row` alters the words another control shows: a
// tap's Module (its Amount's) and its Note (its Octave's).
constexpr bool altersOtherTexts(std::size_t row)
{
    if (row < firstTapRow || row >= controlCount)
        return false;
    const auto setting = static_cast<TapControl>((row - firstTapRow) % controlsPerTap);
    return setting == TapModule || setting == TapNote;
}

} // namespace tessavane::vst3

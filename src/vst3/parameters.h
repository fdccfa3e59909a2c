#pragma once

// The parameter list (params/parameter_list.h) as VST3 parameters: each
// row's info, the normalised values hosts speak in, and the words they
// show. Then the MIDI controllers, which VST3 delivers only as parameters:
// one hidden parameter per controller the plug-in reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "params/parameter_list.h"
#include "words/control_values.h"

struct v3_param_info;
struct v3_unit_info;

namespace tessavane::vst3 {

using ParameterId = std::uint32_t;

// The controllers a tap listens to (16 to 31) and the one that clears the
// echoes (120). Their parameters lie far above any port index, so neither
// can take the other's id.
inline constexpr std::array<std::uint8_t, 17> mappedControllers{16, 17, 18, 19, 20, 21, 22, 23, 24,
                                                                25, 26, 27, 28, 29, 30, 31, 120};
inline constexpr std::size_t mappedControllerCount = mappedControllers.size();
inline constexpr ParameterId firstControllerParameterId = 0x10000;
constexpr ParameterId controllerParameterIdOf(std::uint8_t controller)
{
    return firstControllerParameterId + controller;
}

inline constexpr std::int32_t listedParameterCount =
    static_cast<std::int32_t>(parameterCount + mappedControllers.size());

// What an id names: a parameter of the list by its place, or a controller
// by its place among the mapped ones.
struct ParameterTarget {
    enum Kind { Listed, Controller } kind;
    std::size_t place;
    std::uint8_t controller() const { return mappedControllers[place]; }
};
std::optional<ParameterTarget> targetOf(ParameterId id);

// The parameter at `index`: the list's rows in order, then the controllers.
bool describeParameter(std::int32_t index, v3_param_info& info);

// The list's groups as VST3 units: the root (0, the global controls, the
// bypass and the controllers), then one unit for each tap's controls.
std::int32_t unitCount();
bool describeUnit(std::int32_t index, v3_unit_info& info);

// Between the host's 0..1 and a parameter's own value, by the list's rule
// for VST3; a controller's own value is 0..127.
double plainAt(const ParameterTarget& target, double normalised);
double normalisedAt(const ParameterTarget& target, double plain);

// The words shown for a normalised value, with `context` holding the other
// controls' values (a tap's Amount reads as what its module makes of it).
std::optional<std::string> textAt(const ParameterTarget& target, double normalised, const ControlValues& context);

// The normalised value a typed text means, read as the window's field
// reads it; nothing when it means no value of the parameter.
std::optional<double> normalisedOfText(const ParameterTarget& target, const std::string& text,
                                       const ControlValues& context);

} // namespace tessavane::vst3

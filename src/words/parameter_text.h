#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "words/control_values.h"

namespace tessavane {

// The words of a parameter of the list (params/parameter_list.h) as a host
// shows them in its lists and automation lanes: a control's are the
// window's, so host and window agree; the bypass reads "Off" or "On".

// The text of `value`, a value the door accepted (held within the range,
// stepped by its rule); nothing for a NaN or a place past the list.
// `context` holds the other controls' values: a tap's amount reads as what
// its module makes of it (an octave reads as its own number).
std::optional<std::string> parameterText(std::size_t parameter, double value, const ControlValues& context);

// Reads a typed text as the window's field does, in the window's words:
// one value for the parameter, or nothing when the text means none or a
// value outside the range (nothing is clamped into it). Of a pitch with an
// octave, which the window sets as note and octave together, the part this
// parameter holds. The bypass reads its words or 0 and 1.
std::optional<double> parseParameterText(std::size_t parameter, std::string_view text, const ControlValues& context);

// Whether a change of `parameter` alters the words another shows: a tap's
// Module those of its Amount (an Octave reads as its number, whatever the
// Note). A host that lists the texts is asked to read them again after such
// a change.
constexpr bool altersOtherTexts(std::size_t parameter)
{
    if (parameter < firstTapRow || parameter >= controlCount)
        return false;
    const auto setting = static_cast<TapControl>((parameter - firstTapRow) % controlsPerTap);
    return setting == TapModule;
}

} // namespace tessavane

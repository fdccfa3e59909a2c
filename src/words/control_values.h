#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "params/control_table.h"

namespace tessavane {

// Every control's value, indexed by ControlTable row: the window's copy,
// and the context a value's words are read and written in (a tap's octave
// reads as the note it tunes to, its amount as what its module makes of it).
using ControlValues = std::array<float, controlCount>;

// The row of the control with this symbol; evaluated at compile time, so a
// symbol that is not in the table does not build.
consteval std::size_t rowOf(std::string_view symbol)
{
    for (std::size_t row = 0; row < controlCount; ++row)
        if (symbol == ControlTable[row].symbol)
            return row;
    throw "no control has this symbol";
}

// Where a value lies in its control's range, 0 at the minimum to 1 at the
// maximum, held within.
inline double rangeShare(const ControlSpec& control, float value)
{
    return std::clamp((static_cast<double>(value) - control.minimum) / (control.maximum - control.minimum), 0.0, 1.0);
}

// Every control at its default, as the plug-in starts.
constexpr ControlValues defaultControlValues()
{
    ControlValues values{};
    for (std::size_t row = 0; row < controlCount; ++row)
        values[row] = ControlTable[row].defaultValue;
    return values;
}

} // namespace tessavane

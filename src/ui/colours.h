#pragma once

#include <array>
#include <cstddef>

#include "params/module_kind.h"

namespace tessavane::ui {

struct Colour {
    double red;
    double green;
    double blue;
};

// Each tap keeps one colour everywhere: its timeline marker, its module's
// glyph and name, its strip. Nothing else in the window uses these hues.
inline constexpr std::array<Colour, 4> tapColours{{
    {1.00, 0.55, 0.26}, // orange
    {0.30, 0.79, 0.94}, // cyan
    {0.70, 0.53, 1.00}, // violet
    {0.48, 0.85, 0.56}, // green
}};

// A lighter shade of the same hue, for text in a tap's colour: it reads on
// the dark panels and still belongs to its tap.
constexpr Colour textShade(Colour colour)
{
    constexpr double towardsWhite = 0.35;
    return {colour.red + (1.0 - colour.red) * towardsWhite, colour.green + (1.0 - colour.green) * towardsWhite,
            colour.blue + (1.0 - colour.blue) * towardsWhite};
}

// The window's neutrals, from the background up to the brightest text.
inline constexpr Colour background{0.086, 0.094, 0.114};
inline constexpr Colour panel{0.122, 0.133, 0.161};
inline constexpr Colour controlBackground{0.153, 0.165, 0.200};
inline constexpr Colour controlActive{0.196, 0.212, 0.259};
inline constexpr Colour gridBeat{0.200, 0.216, 0.255};
inline constexpr Colour gridBar{0.318, 0.337, 0.388};
inline constexpr Colour textBright{0.910, 0.918, 0.937};
inline constexpr Colour textDim{0.490, 0.514, 0.573};
inline constexpr Colour textFaint{0.310, 0.325, 0.365};
inline constexpr Colour globalAccent{0.55, 0.62, 0.78};
inline constexpr Colour feedbackColour{0.85, 0.86, 0.90};

// A module's name and glyph are drawn in its tap's colour, Off dimmed.
constexpr double moduleAlpha(ModuleKind kind)
{
    return kind == ModuleKind::Off ? 0.6 : 1.0;
}

} // namespace tessavane::ui

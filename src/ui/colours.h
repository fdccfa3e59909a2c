#pragma once

#include <array>
#include <cstddef>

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

} // namespace tessavane::ui

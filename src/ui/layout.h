#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "params/control_table.h"

namespace tessavane::ui {

// A rectangle in window pixels.
struct Rect {
    double x;
    double y;
    double width;
    double height;

    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The window is designed at this size; any other size shows the same
// arrangement scaled uniformly and centred, so no control can come to lie
// on another however small or large the host makes the window.
inline constexpr double designWidth = 960.0;
inline constexpr double designHeight = 600.0;
// The smallest scale the window is meant for: its smallest text, drawn at
// 10 design units, is 9 pixels there.
inline constexpr double minimumScale = 0.9;
inline constexpr double minimumTextPixels = 9.0;

// Where everything sits for one window size. Controls are indexed by their
// row in ControlTable.
struct Layout {
    double scale; // window pixels per design unit
    Rect title;
    Rect timeline;
    Rect globalLabel;
    std::array<Rect, 4> tapLabels;
    std::array<Rect, controlCount> controls;
};

Layout layoutFor(double width, double height);

// The control under a point, if any.
std::optional<std::size_t> controlAt(const Layout& layout, double x, double y);

} // namespace tessavane::ui

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "ui/layout.h"
#include "ui/text_entry.h"
#include "words/control_values.h"

namespace tessavane::ui {

// A tooltip for a control, shown near the pointer at (x, y).
struct Tooltip {
    std::size_t row;
    double x;
    double y;
};

// What a tooltip says: the control's name, what it does, and its exact
// value.
std::vector<std::string> tooltipLines(std::size_t row, const ControlValues& values);

// Where a tooltip's box goes: below and right of the pointer, moved back
// inside the window where it would cross an edge.
Rect tooltipBox(const Layout& layout, double windowWidth, double windowHeight, const Tooltip& tip, double boxWidth,
                double boxHeight);

// What lies over the controls: the typed-entry field while it is open and
// the tooltip while one is shown.
void drawOverlay(cairo_t* cr, const Layout& layout, const ControlValues& values, const TextEntry& entry,
                 std::optional<Tooltip> tooltip, double windowWidth, double windowHeight);

} // namespace tessavane::ui

#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include <cairo.h>

#include "ui/control_values.h"
#include "ui/layout.h"
#include "ui/timeline.h"

namespace tessavane::ui {

struct Colour {
    double red;
    double green;
    double blue;
};

// Each tap keeps its colour everywhere: its timeline marker, its strip.
inline constexpr std::array<Colour, timelineTapCount> tapColours{{
    {1.00, 0.55, 0.26}, // orange
    {0.30, 0.79, 0.94}, // cyan
    {0.70, 0.53, 1.00}, // violet
    {0.48, 0.85, 0.56}, // green
}};

// The part of the timeline where beats map to x: beat 0 (the input) at the
// left edge, `spanBeats` at the right; markers stand on `area`'s bottom.
struct TimelinePlot {
    Rect area;
    double spanBeats;

    double xForBeats(double beats) const { return area.x + area.width * beats / spanBeats; }
};

TimelinePlot timelinePlot(const Layout& layout, const TimelineBeats& shown);

// Draws the whole window. `shown` is where the timeline draws the taps and
// the feedback head (it may lag the values while a change glides);
// `activeRow` is the control being dragged.
void drawWindow(cairo_t* cr, const Layout& layout, const ControlValues& values, const TimelineBeats& shown,
                std::optional<std::size_t> activeRow);

} // namespace tessavane::ui

#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "ui/colours.h"
#include "ui/layout.h"
#include "ui/reported_values.h"
#include "ui/timeline.h"
#include "ui/timeline_scene.h"
#include "words/control_values.h"

namespace tessavane::ui {

// What a control shows: its caption, its value, a level's decibels and what
// plays when that differs from its value; and the bar (or a stepped
// control's dots) along its bottom, unless what plays stands there.
struct ControlFace {
    std::vector<TextItem> texts;
    std::optional<Rect> bar;
};

ControlFace controlFace(cairo_t* cr, const Layout& layout, const ControlValues& values, const ReportedValues& reported,
                        std::size_t row);

// Draws the whole window and returns where the timeline put its markers.
// `shown` is where the timeline draws the taps and the feedback head (it may
// lag the values while a change glides); `activeRow` is the control being
// dragged.
TimelineScene drawWindow(cairo_t* cr, const Layout& layout, const ControlValues& values, const ReportedValues& reported,
                         const TimelineBeats& shown, std::optional<std::size_t> activeRow);

} // namespace tessavane::ui

#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include <cairo.h>

#include "ui/layout.h"
#include "ui/painting.h"
#include "ui/reported_values.h"
#include "ui/timeline.h"
#include "words/control_values.h"

namespace tessavane::ui {

// The part of the timeline where beats map to x and levels to y: beat 0 (the
// input) at the left edge, `spanBeats` at the right; level 0 on `area`'s
// bottom (the baseline), full level on its top.
struct TimelinePlot {
    Rect area;
    double spanBeats;

    double xForBeats(double beats) const { return area.x + area.width * beats / spanBeats; }
    double yForShare(double share) const { return area.y + area.height * (1.0 - share); }
};

TimelinePlot timelinePlot(const Layout& layout, const TimelineBeats& shown);

// Where the timeline puts each thing, worked out before anything is drawn
// so that no label or marker head lands on another or leaves the panel.
struct TapMarkerPlace {
    double x;                        // the stem, at the tap's time
    double levelY;                   // the stem's top, at the level played
    std::optional<double> setLevelY; // the port's level, when what plays differs
    double headX;                    // the numbered head: on the stem's top
    double headY;                    // unless another head is there
    Rect moduleLabel;                // the module's glyph and name
    TextItem moduleName;
    TextItem time; // the tap's time, under the baseline
    Rect foot;     // that time with the pan gauge under it
};

struct GridLine {
    double x;
    bool bar;
    std::optional<TextItem> label;
};

struct TimelineScene {
    TimelinePlot plot;
    double headRadius;
    std::array<TapMarkerPlace, 4> taps;
    double feedbackX;
    double feedbackMarkY;
    Rect feedbackMark;
    TextItem feedbackLabel;
    TextItem inputLabel;
    std::vector<GridLine> grid;
    Rect gridBand;   // the grid's labels stay in here
    Rect markerBand; // heads and module labels stay in here
    Rect footBand;   // the tap times stay in here

    // Every head, label and mark: none of them meets another.
    std::vector<Rect> occupied() const;
};

TimelineScene timelineScene(cairo_t* cr, const Layout& layout, const ControlValues& values,
                            const ReportedValues& reported, const TimelineBeats& shown);

// The tap whose marker head is under a point.
std::optional<std::size_t> markerAt(const TimelineScene& scene, double x, double y);

} // namespace tessavane::ui

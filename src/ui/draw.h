#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <cairo.h>

#include "ui/colours.h"
#include "ui/control_values.h"
#include "ui/layout.h"
#include "ui/reported_values.h"
#include "ui/timeline.h"

namespace tessavane::ui {

// The part of the timeline where beats map to x and levels to y: beat 0 (the
// input) at the left edge, `spanBeats` at the right; level 0 on `area`'s
// bottom (the baseline), full level on its top.
struct TimelinePlot {
    Rect area;
    double spanBeats;

    double xForBeats(double beats) const { return area.x + area.width * beats / spanBeats; }
    double beatsForX(double x) const { return (x - area.x) * spanBeats / area.width; }
    double yForShare(double share) const { return area.y + area.height * (1.0 - share); }
    double shareForY(double y) const { return (area.y + area.height - y) / area.height; }
};

TimelinePlot timelinePlot(const Layout& layout, const TimelineBeats& shown);

// One line of text as it is drawn: `box` is where its letters fall, from
// the top of the capitals to the bottom of the descenders.
struct TextItem {
    std::string text;
    Rect box;
    double size; // font size in pixels
    bool bold;
    Colour colour;
    double alpha;

    double baseline() const;
};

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
    TextItem time; // the tap's time in ms, under the baseline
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

#include "ui/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ui/value_text.h"

namespace tessavane::ui {
namespace {

constexpr Colour background{0.086, 0.094, 0.114};
constexpr Colour panel{0.122, 0.133, 0.161};
constexpr Colour controlFace{0.153, 0.165, 0.200};
constexpr Colour controlActive{0.196, 0.212, 0.259};
constexpr Colour gridBeat{0.200, 0.216, 0.255};
constexpr Colour gridBar{0.318, 0.337, 0.388};
constexpr Colour textBright{0.910, 0.918, 0.937};
constexpr Colour textDim{0.490, 0.514, 0.573};
constexpr Colour textFaint{0.310, 0.325, 0.365};
constexpr Colour globalAccent{0.55, 0.62, 0.78};
constexpr Colour feedbackColour{0.85, 0.86, 0.90};
// One colour per module kind, in the order of moduleKindLabels.
constexpr std::array<Colour, moduleKindLabels.size()> moduleColours{{
    {0.49, 0.51, 0.57}, // Off
    {0.95, 0.76, 0.31}, // Ladder
    {0.94, 0.37, 0.56}, // Ring mod
    {0.31, 0.63, 1.00}, // Comb
    {0.22, 0.78, 0.64}, // Odd comb
}};

constexpr double beatsPerBar = 4.0;

void setColour(cairo_t* cr, Colour colour, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, alpha);
}

void roundedRect(cairo_t* cr, const Rect& r, double radius)
{
    const double rad = std::min({radius, r.width * 0.5, r.height * 0.5});
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.x + r.width - rad, r.y + rad, rad, -M_PI / 2.0, 0.0);
    cairo_arc(cr, r.x + r.width - rad, r.y + r.height - rad, rad, 0.0, M_PI / 2.0);
    cairo_arc(cr, r.x + rad, r.y + r.height - rad, rad, M_PI / 2.0, M_PI);
    cairo_arc(cr, r.x + rad, r.y + rad, rad, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

enum class Align { Left, Centre, Right };

// Text with its baseline at y, shrunk to fit `maxWidth` if needed.
void text(cairo_t* cr, const std::string& s, double x, double y, double size, Align align, double maxWidth,
          bool bold = false)
{
    if (size <= 0.0)
        return;
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s.c_str(), &extents);
    if (extents.x_advance > maxWidth && extents.x_advance > 0.0) {
        cairo_set_font_size(cr, size * maxWidth / extents.x_advance);
        cairo_text_extents(cr, s.c_str(), &extents);
    }
    double left = x;
    if (align == Align::Centre)
        left = x - extents.x_advance * 0.5;
    else if (align == Align::Right)
        left = x - extents.x_advance;
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, s.c_str());
}

double fraction(const ControlSpec& control, float value)
{
    return std::clamp((static_cast<double>(value) - control.minimum) / (control.maximum - control.minimum), 0.0, 1.0);
}

void drawGrid(cairo_t* cr, const TimelinePlot& plot, double tempo, double s)
{
    const double top = plot.area.y;
    const double bottom = plot.area.y + plot.area.height;
    for (int beat = 0; beat <= static_cast<int>(plot.spanBeats); ++beat) {
        const double x = std::round(plot.xForBeats(beat)) + 0.5;
        const bool bar = std::fmod(beat, beatsPerBar) == 0.0;
        setColour(cr, bar ? gridBar : gridBeat);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, x, top);
        cairo_line_to(cr, x, bottom);
        cairo_stroke(cr);
        if (bar) {
            // The line at the end of the span is labelled on its left, inside the panel.
            const bool last = beat == static_cast<int>(plot.spanBeats);
            const double labelX = last ? x - 4.0 * s : x + 4.0 * s;
            const Align align = last ? Align::Right : Align::Left;
            char label[32];
            std::snprintf(label, sizeof label, "%.2f s", beatsToSeconds(beat, tempo));
            setColour(cr, textDim);
            text(cr, label, labelX, bottom + 14.0 * s, 10.0 * s, align, 80.0 * s);
            if (!last) {
                std::snprintf(label, sizeof label, "bar %d", beat / static_cast<int>(beatsPerBar) + 1);
                setColour(cr, textFaint);
                text(cr, label, labelX, top - 5.0 * s, 10.0 * s, align, 80.0 * s);
            }
        }
    }
    setColour(cr, gridBar);
    cairo_move_to(cr, plot.area.x, bottom + 0.5);
    cairo_line_to(cr, plot.area.x + plot.area.width, bottom + 0.5);
    cairo_stroke(cr);
}

void drawFeedbackHead(cairo_t* cr, const TimelinePlot& plot, const ControlValues& values, double beats, double s)
{
    const double x = plot.xForBeats(beats);
    const double bottom = plot.area.y + plot.area.height;
    const double amount = fraction(ControlTable[feedbackRow], values[feedbackRow]);
    setColour(cr, feedbackColour, 0.7);
    cairo_set_line_width(cr, 1.5 * s);
    const double dash[] = {4.0 * s, 4.0 * s};
    cairo_set_dash(cr, dash, 2, 0.0);
    cairo_move_to(cr, x, plot.area.y);
    cairo_line_to(cr, x, bottom);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    // A diamond at the feedback amount's height.
    const double y = bottom - amount * plot.area.height;
    const double r = 5.0 * s;
    setColour(cr, feedbackColour);
    cairo_move_to(cr, x, y - r);
    cairo_line_to(cr, x + r, y);
    cairo_line_to(cr, x, y + r);
    cairo_line_to(cr, x - r, y);
    cairo_close_path(cr);
    cairo_fill(cr);
    text(cr, "FB", x - 7.0 * s, y + 3.5 * s, 10.0 * s, Align::Right, 30.0 * s, true);
}

void drawTapMarker(cairo_t* cr, const TimelinePlot& plot, const ControlValues& values, std::size_t tap, double beats,
                   double s)
{
    const double x = plot.xForBeats(beats);
    const double bottom = plot.area.y + plot.area.height;
    const std::size_t levelRow = tapControlRow(tap, TapLevel);
    const double level = fraction(ControlTable[levelRow], values[levelRow]);
    const double top = bottom - level * plot.area.height;
    const Colour colour = tapColours[tap];
    const double half = 3.0 * s;
    // The body: its height is the tap's level.
    setColour(cr, colour, 0.85);
    cairo_rectangle(cr, x - half, top, 2.0 * half, bottom - top);
    cairo_fill(cr);
    // The head: the tap number, filled when the tap is heard.
    const double radius = 8.0 * s;
    cairo_arc(cr, x, top, radius, 0.0, 2.0 * M_PI);
    if (level > 0.0) {
        setColour(cr, colour);
        cairo_fill(cr);
        setColour(cr, background);
    } else {
        setColour(cr, background);
        cairo_fill_preserve(cr);
        setColour(cr, colour);
        cairo_set_line_width(cr, 1.5 * s);
        cairo_stroke(cr);
    }
    text(cr, std::to_string(tap + 1), x, top + 4.0 * s, 11.0 * s, Align::Centre, 2.0 * radius, true);
    // The module kind beside the head, in its colour.
    const auto kind = static_cast<std::size_t>(tapModule(tap, values));
    setColour(cr, moduleColours[kind], kind == 0 ? 0.7 : 1.0);
    text(cr, moduleKindLabels[kind], x + radius + 3.0 * s, top + 4.0 * s, 10.0 * s, Align::Left, 70.0 * s);
    // The pan under the baseline: a short left-right gauge with a dot.
    const std::size_t panRow = tapControlRow(tap, TapPan);
    const double pan = fraction(ControlTable[panRow], values[panRow]) * 2.0 - 1.0;
    const double gauge = 10.0 * s;
    const double y = bottom + 22.0 * s;
    setColour(cr, colour, 0.5);
    cairo_set_line_width(cr, 1.0 * s);
    cairo_move_to(cr, x - gauge, y);
    cairo_line_to(cr, x + gauge, y);
    cairo_stroke(cr);
    setColour(cr, colour);
    cairo_arc(cr, x + pan * gauge, y, 2.5 * s, 0.0, 2.0 * M_PI);
    cairo_fill(cr);
}

void drawTimeline(cairo_t* cr, const Layout& layout, const ControlValues& values, const TimelineBeats& shown)
{
    const double s = layout.scale;
    setColour(cr, panel);
    roundedRect(cr, layout.timeline, 8.0 * s);
    cairo_fill(cr);
    const TimelinePlot plot = timelinePlot(layout, shown);
    drawGrid(cr, plot, effectiveTempo(values), s);
    setColour(cr, textDim);
    text(cr, "in", plot.area.x + 3.0 * s, plot.area.y + plot.area.height - 5.0 * s, 10.0 * s, Align::Left, 20.0 * s);
    drawFeedbackHead(cr, plot, values, shown.feedbackHead, s);
    // The last tap first, so the earlier taps stay on top where they meet.
    for (std::size_t tap = timelineTapCount; tap-- > 0;)
        drawTapMarker(cr, plot, values, tap, shown.taps[tap], s);
}

void drawControl(cairo_t* cr, const Layout& layout, const ControlValues& values, std::size_t row, bool active)
{
    const double s = layout.scale;
    const Rect& r = layout.controls[row];
    const ControlSpec& control = ControlTable[row];
    const ControlText shown = controlText(row, values);
    const Colour accent = row < firstTapRow ? globalAccent : tapColours[(row - firstTapRow) / controlsPerTap];

    setColour(cr, active ? controlActive : controlFace);
    roundedRect(cr, r, 6.0 * s);
    cairo_fill(cr);
    if (active) {
        setColour(cr, accent);
        cairo_set_line_width(cr, 1.0 * s);
        roundedRect(cr, r, 6.0 * s);
        cairo_stroke(cr);
    }
    const double inset = 8.0 * s;
    setColour(cr, shown.dimmed ? textFaint : textDim);
    text(cr, shown.caption, r.x + inset, r.y + 16.0 * s, 10.5 * s, Align::Left, r.width - 2.0 * inset);
    // Stepped controls keep room for their arrows at both ends.
    const double valueWidth = r.width - 2.0 * (control.integer ? 14.0 * s : inset);
    setColour(cr, shown.dimmed ? textFaint : textBright);
    text(cr, shown.value, r.x + r.width * 0.5, r.y + 37.0 * s, 15.0 * s, Align::Centre, valueWidth, true);

    const double barY = r.y + r.height - 9.0 * s;
    const double barWidth = r.width - 2.0 * inset;
    if (control.integer) {
        // Stepped: arrows at the ends say where a click goes.
        setColour(cr, shown.dimmed ? textFaint : textDim);
        text(cr, "\u2039", r.x + 4.0 * s, r.y + 37.0 * s, 15.0 * s, Align::Left, 10.0 * s);
        text(cr, "\u203a", r.x + r.width - 4.0 * s, r.y + 37.0 * s, 15.0 * s, Align::Right, 10.0 * s);
        const double steps = control.maximum - control.minimum;
        const double dot = fraction(control, values[row]);
        setColour(cr, accent, shown.dimmed ? 0.3 : 0.9);
        cairo_arc(cr, r.x + inset + dot * barWidth, barY + 1.5 * s, 2.0 * s, 0.0, 2.0 * M_PI);
        cairo_fill(cr);
        setColour(cr, gridBeat);
        for (double step = 0.0; step <= steps; step += 1.0) {
            cairo_rectangle(cr, r.x + inset + step / steps * barWidth - 0.5 * s, barY + 5.0 * s, 1.0 * s, 1.5 * s);
        }
        cairo_fill(cr);
        return;
    }
    // Continuous: a bar filled to the value; a pan fills from the centre.
    setColour(cr, gridBeat);
    roundedRect(cr, {r.x + inset, barY, barWidth, 3.0 * s}, 1.5 * s);
    cairo_fill(cr);
    const double f = fraction(control, values[row]);
    const double from = control.minimum < 0.0f ? 0.5 : 0.0;
    setColour(cr, accent, shown.dimmed ? 0.3 : 1.0);
    cairo_rectangle(cr, r.x + inset + std::min(from, f) * barWidth, barY, std::fabs(f - from) * barWidth, 3.0 * s);
    cairo_fill(cr);
}

void drawRowLabels(cairo_t* cr, const Layout& layout, const ControlValues& values)
{
    const double s = layout.scale;
    const Rect& g = layout.globalLabel;
    setColour(cr, textDim);
    text(cr, "GLOBAL", g.x, g.y + 24.0 * s, 12.0 * s, Align::Left, g.width, true);
    for (std::size_t tap = 0; tap < layout.tapLabels.size(); ++tap) {
        const Rect& r = layout.tapLabels[tap];
        setColour(cr, tapColours[tap]);
        roundedRect(cr, {r.x, r.y + 8.0 * s, 4.0 * s, r.height - 16.0 * s}, 2.0 * s);
        cairo_fill(cr);
        text(cr, "TAP " + std::to_string(tap + 1), r.x + 12.0 * s, r.y + 24.0 * s, 12.0 * s, Align::Left,
             r.width - 12.0 * s, true);
        const auto kind = static_cast<std::size_t>(tapModule(tap, values));
        setColour(cr, moduleColours[kind]);
        text(cr, moduleKindLabels[kind], r.x + 12.0 * s, r.y + 42.0 * s, 10.5 * s, Align::Left, r.width - 12.0 * s);
    }
}

void drawTitle(cairo_t* cr, const Layout& layout, const ControlValues& values)
{
    const double s = layout.scale;
    const Rect& t = layout.title;
    setColour(cr, textBright);
    text(cr, "TESSAVANE", t.x, t.y + 22.0 * s, 18.0 * s, Align::Left, 160.0 * s, true);
    setColour(cr, textDim);
    text(cr, "four-tap tempo delay", t.x + 136.0 * s, t.y + 22.0 * s, 12.0 * s, Align::Left, 200.0 * s);
    char tempo[48];
    std::snprintf(tempo, sizeof tempo, "grid: beats at %.1f BPM", effectiveTempo(values));
    text(cr, tempo, t.x + t.width, t.y + 22.0 * s, 11.0 * s, Align::Right, 240.0 * s);
}

} // namespace

TimelinePlot timelinePlot(const Layout& layout, const TimelineBeats& shown)
{
    const double s = layout.scale;
    const Rect& t = layout.timeline;
    const Rect area{t.x + 14.0 * s, t.y + 24.0 * s, t.width - 28.0 * s, t.height - 60.0 * s};
    return {area, timelineSpanBeats(shown)};
}

void drawWindow(cairo_t* cr, const Layout& layout, const ControlValues& values, const TimelineBeats& shown,
                std::optional<std::size_t> activeRow)
{
    cairo_save(cr);
    setColour(cr, background);
    cairo_paint(cr);
    drawTitle(cr, layout, values);
    drawTimeline(cr, layout, values, shown);
    drawRowLabels(cr, layout, values);
    for (std::size_t row = 0; row < controlCount; ++row)
        drawControl(cr, layout, values, row, activeRow == row);
    cairo_restore(cr);
}

} // namespace tessavane::ui

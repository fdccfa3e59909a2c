#include "ui/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "words/level_text.h"
#include "words/value_text.h"

namespace tessavane::ui {
namespace {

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

// Text in the colour already set.
void text(cairo_t* cr, const std::string& s, double x, double y, double size, Align align, double maxWidth,
          bool bold = false)
{
    paintInSource(cr, measuredText(cr, s, x, y, size, align, maxWidth, bold, {}));
}

// The glyph of a module kind in a square of side `size`.
void moduleGlyph(cairo_t* cr, ModuleKind kind, double x, double y, double size)
{
    cairo_set_line_width(cr, std::max(1.0, size * 0.13));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const double mid = y + size * 0.5;
    switch (kind) {
    case ModuleKind::Off:
        cairo_move_to(cr, x + size * 0.2, mid);
        cairo_line_to(cr, x + size * 0.8, mid);
        break;
    case ModuleKind::Ladder: // a low-pass response with its resonant bump
        cairo_move_to(cr, x, y + size * 0.45);
        cairo_line_to(cr, x + size * 0.4, y + size * 0.45);
        cairo_curve_to(cr, x + size * 0.55, y + size * 0.45, x + size * 0.55, y + size * 0.05, x + size * 0.65,
                       y + size * 0.2);
        cairo_line_to(cr, x + size, y + size);
        break;
    case ModuleKind::RingMod:
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + size * 0.5, mid, size * 0.4, 0.0, 2.0 * M_PI);
        break;
    case ModuleKind::Comb:
    case ModuleKind::OddComb: // every harmonic, or every other one
        cairo_move_to(cr, x, y + size);
        cairo_line_to(cr, x + size, y + size);
        for (int tooth = 0; tooth < 4; ++tooth) {
            const double tx = x + size * (0.125 + 0.25 * tooth);
            const bool low = kind == ModuleKind::OddComb && tooth % 2 == 1;
            cairo_move_to(cr, tx, y + size);
            cairo_line_to(cr, tx, y + size * (low ? 0.7 : 0.1));
        }
        break;
    }
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

} // namespace

namespace {

void drawGrid(cairo_t* cr, const TimelineScene& scene)
{
    const TimelinePlot& plot = scene.plot;
    const double bottom = plot.area.y + plot.area.height;
    cairo_set_line_width(cr, 1.0);
    for (const GridLine& line : scene.grid) {
        const double x = std::round(line.x) + 0.5;
        setColour(cr, line.bar ? gridBar : gridBeat);
        cairo_move_to(cr, x, scene.gridBand.y + scene.gridBand.height);
        cairo_line_to(cr, x, bottom);
        cairo_stroke(cr);
        if (line.label)
            paint(cr, *line.label);
    }
    setColour(cr, gridBar);
    cairo_move_to(cr, plot.area.x, bottom + 0.5);
    cairo_line_to(cr, plot.area.x + plot.area.width, bottom + 0.5);
    cairo_stroke(cr);
}

void drawFeedbackHead(cairo_t* cr, const TimelineScene& scene, double s)
{
    const TimelinePlot& plot = scene.plot;
    const double x = scene.feedbackX;
    setColour(cr, feedbackColour, 0.7);
    cairo_set_line_width(cr, 1.5 * s);
    const double dash[] = {4.0 * s, 4.0 * s};
    cairo_set_dash(cr, dash, 2, 0.0);
    cairo_move_to(cr, x, scene.gridBand.y + scene.gridBand.height);
    cairo_line_to(cr, x, plot.area.y + plot.area.height);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    // A diamond at the feedback amount's height (or as near as room allows).
    const Rect& m = scene.feedbackMark;
    const double cx = m.x + m.width * 0.5;
    const double cy = scene.feedbackMarkY;
    setColour(cr, feedbackColour);
    cairo_move_to(cr, cx, m.y);
    cairo_line_to(cr, m.x + m.width, cy);
    cairo_line_to(cr, cx, m.y + m.height);
    cairo_line_to(cr, m.x, cy);
    cairo_close_path(cr);
    cairo_fill(cr);
    paint(cr, scene.feedbackLabel);
}

void drawTapMarker(cairo_t* cr, const TimelineScene& scene, const ControlValues& values, const ReportedValues& reported,
                   std::size_t tap, double s)
{
    const TapMarkerPlace& place = scene.taps[tap];
    const double bottom = scene.plot.area.y + scene.plot.area.height;
    const Colour colour = tapColours[tap];
    const double r = scene.headRadius;
    // The stem: its height is the level the tap plays at.
    setColour(cr, colour, 0.85);
    cairo_rectangle(cr, place.x - 1.5 * s, place.levelY, 3.0 * s, bottom - place.levelY);
    cairo_fill(cr);
    if (place.setLevelY) {
        // The level its port sets, while a chord's velocity holds another.
        setColour(cr, colour, 0.6);
        cairo_set_line_width(cr, 1.0 * s);
        cairo_move_to(cr, place.x - 6.0 * s, *place.setLevelY);
        cairo_line_to(cr, place.x + 6.0 * s, *place.setLevelY);
        cairo_stroke(cr);
    }
    if (place.headY != place.levelY || place.headX != place.x) {
        // The head was moved aside: a thread leads back to the stem's top.
        setColour(cr, colour, 0.7);
        cairo_set_line_width(cr, 1.0 * s);
        cairo_move_to(cr, place.x, place.levelY);
        cairo_line_to(cr, place.headX, place.headY);
        cairo_stroke(cr);
    }
    // A glow around the head as loud as the tap's output is.
    const double lit = activity(reported.taps[tap].meterDecibels);
    if (lit > 0.0) {
        setColour(cr, colour, 0.2 + 0.4 * lit);
        cairo_arc(cr, place.headX, place.headY, r + (1.0 + 4.0 * lit) * s, 0.0, 2.0 * M_PI);
        cairo_fill(cr);
    }
    // The head: the tap number, filled when the tap is heard.
    const bool heard = playedLevel(tap, values, reported) > 0.0f;
    cairo_arc(cr, place.headX, place.headY, r, 0.0, 2.0 * M_PI);
    if (heard) {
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
    text(cr, std::to_string(tap + 1), place.headX, place.headY + 4.0 * s, 11.0 * s, Align::Centre, 2.0 * r, true);
    // The module: its glyph and name in the tap's colour, with a thread
    // back to the head when crowding put them further off.
    const ModuleKind kind = tapModule(tap, values);
    const Rect& label = place.moduleLabel;
    const double nearX = std::clamp(place.headX, label.x, label.x + label.width);
    const double nearY = std::clamp(place.headY, label.y, label.y + label.height);
    const double away = std::hypot(nearX - place.headX, nearY - place.headY);
    if (away > r + 3.0 * labelGap * s) {
        setColour(cr, colour, 0.45);
        cairo_set_line_width(cr, 1.0 * s);
        cairo_move_to(cr, place.headX + (nearX - place.headX) * r / away,
                      place.headY + (nearY - place.headY) * r / away);
        cairo_line_to(cr, nearX, nearY);
        cairo_stroke(cr);
    }
    const double glyph = 0.9 * place.moduleName.size;
    setColour(cr, colour, moduleAlpha(kind));
    moduleGlyph(cr, kind, label.x, label.y + (label.height - glyph) * 0.5, glyph);
    paint(cr, place.moduleName);
    // The time under the baseline, and the pan under that: a short
    // left-right gauge with a dot.
    paint(cr, place.time);
    const std::size_t panRow = tapControlRow(tap, TapPan);
    const double pan = rangeShare(ControlTable[panRow], values[panRow]) * 2.0 - 1.0;
    const double gauge = 10.0 * s;
    const double centre = place.foot.x + place.foot.width * 0.5;
    const double y = place.foot.y + place.foot.height - 3.0 * s;
    setColour(cr, colour, 0.5);
    cairo_set_line_width(cr, 1.0 * s);
    cairo_move_to(cr, centre - gauge, y);
    cairo_line_to(cr, centre + gauge, y);
    cairo_stroke(cr);
    setColour(cr, colour);
    cairo_arc(cr, centre + pan * gauge, y, 2.5 * s, 0.0, 2.0 * M_PI);
    cairo_fill(cr);
}

TimelineScene drawTimeline(cairo_t* cr, const Layout& layout, const ControlValues& values,
                           const ReportedValues& reported, const TimelineBeats& shown)
{
    const double s = layout.scale;
    setColour(cr, panel);
    roundedRect(cr, layout.timeline, 8.0 * s);
    cairo_fill(cr);
    TimelineScene scene = timelineScene(cr, layout, values, reported, shown);
    drawGrid(cr, scene);
    paint(cr, scene.inputLabel);
    drawFeedbackHead(cr, scene, s);
    for (std::size_t tap = timelineTapCount; tap-- > 0;)
        drawTapMarker(cr, scene, values, reported, tap, s);
    return scene;
}

// What a tap's Note or Level plays, when that is not what the control is set
// to; empty otherwise.
std::string playedText(std::size_t row, const ControlValues& values, const ReportedValues& reported)
{
    if (row < firstTapRow)
        return {};
    const std::size_t tap = (row - firstTapRow) / controlsPerTap;
    const std::size_t setting = (row - firstTapRow) % controlsPerTap;
    if (setting == TapNote)
        if (const std::optional<int> note = playedNoteIfRetuned(tap, values, reported))
            return "plays " + midiNoteName(*note);
    if (setting == TapLevel)
        if (const std::optional<float> level = playedLevelIfChanged(tap, values, reported)) {
            char percent[32];
            std::snprintf(percent, sizeof percent, "plays %.0f %%", static_cast<double>(*level));
            return percent;
        }
    return {};
}

} // namespace

ControlFace controlFace(cairo_t* cr, const Layout& layout, const ControlValues& values, const ReportedValues& reported,
                        std::size_t row)
{
    const double s = layout.scale;
    const Rect& r = layout.controls[row];
    const ControlSpec& control = ControlTable[row];
    const ControlText shown = controlText(row, values);
    // The host's tempo is not the control's own value: it is drawn dimmed,
    // and says so where the bar would be.
    const bool hostTempo = showsHostTempo(reported, row);
    const bool dimmed = shown.dimmed || hostTempo;
    const double inset = 8.0 * s;
    ControlFace face{};
    std::vector<TextItem>& texts = face.texts;
    texts.push_back(measuredText(cr, shown.caption, r.x + inset, r.y + 16.0 * s, 10.5 * s, Align::Left,
                                 r.width - 2.0 * inset, false, dimmed ? textFaint : textDim));
    // Stepped controls keep room for their arrows at both ends.
    const double valueWidth = r.width - 2.0 * (control.integer ? 14.0 * s : inset);
    texts.push_back(measuredText(cr, shown.value, r.x + r.width * 0.5, r.y + 37.0 * s, 15.0 * s, Align::Centre,
                                 valueWidth, true, dimmed ? textFaint : textBright));
    // The bar (or a stepped control's dots) along the bottom.
    const double barY = r.y + r.height - 9.0 * s;
    face.bar = Rect{r.x + inset, barY - 0.5 * s, r.width - 2.0 * inset, 7.0 * s};
    const double bottomBaseline = r.y + r.height - 4.0 * s;

    const bool isTap = row >= firstTapRow;
    const std::size_t tap = isTap ? (row - firstTapRow) / controlsPerTap : 0;
    if (hostTempo) {
        texts.push_back(measuredText(cr, "host", r.x + r.width * 0.5, bottomBaseline, labelSize * s, Align::Centre,
                                     r.width - 2.0 * inset, false, textDim));
        face.bar.reset();
    }
    const std::string plays = playedText(row, values, reported);
    if (!plays.empty()) {
        // What plays stands where the value's bar would be.
        texts.push_back(measuredText(cr, plays, r.x + r.width * 0.5, bottomBaseline, labelSize * s, Align::Centre,
                                     r.width - 2.0 * inset, true, textShade(tapColours[tap])));
        face.bar.reset();
    }
    if (isGainControl(row)) {
        // The gain in decibels beside the caption where there is room, else
        // at the end of the bar, which makes way.
        const double gap = 2.0 * labelGap * s;
        TextItem beside = measuredText(cr, decibelText(values[row]), r.x + r.width - inset, r.y + 16.0 * s,
                                       labelSize * s, Align::Right, r.width, false, textDim);
        if (beside.box.x >= texts[0].box.x + texts[0].box.width + gap) {
            texts.push_back(std::move(beside));
        } else if (face.bar) {
            TextItem below = measuredText(cr, beside.text, r.x + r.width - inset, bottomBaseline, labelSize * s,
                                          Align::Right, r.width, false, textDim);
            face.bar->width = below.box.x - gap - face.bar->x;
            texts.push_back(std::move(below));
        }
    }
    return face;
}

namespace {

void drawControl(cairo_t* cr, const Layout& layout, const ControlValues& values, const ReportedValues& reported,
                 std::size_t row, bool active)
{
    const double s = layout.scale;
    const Rect& r = layout.controls[row];
    const ControlSpec& control = ControlTable[row];
    const bool dimmed = controlText(row, values).dimmed;
    const Colour accent = row < firstTapRow ? globalAccent : tapColours[(row - firstTapRow) / controlsPerTap];

    setColour(cr, active ? controlActive : controlBackground);
    roundedRect(cr, r, 6.0 * s);
    cairo_fill(cr);
    if (active) {
        setColour(cr, accent);
        cairo_set_line_width(cr, 1.0 * s);
        roundedRect(cr, r, 6.0 * s);
        cairo_stroke(cr);
    }
    const ControlFace face = controlFace(cr, layout, values, reported, row);
    for (const TextItem& item : face.texts)
        paint(cr, item);
    if (control.integer) {
        // Stepped: arrows at the ends say where a click goes.
        setColour(cr, dimmed ? textFaint : textDim);
        text(cr, "\u2039", r.x + 4.0 * s, r.y + 37.0 * s, 15.0 * s, Align::Left, 10.0 * s);
        text(cr, "\u203a", r.x + r.width - 4.0 * s, r.y + 37.0 * s, 15.0 * s, Align::Right, 10.0 * s);
    }
    if (!face.bar)
        return;
    const double barX = face.bar->x;
    const double barY = face.bar->y + 0.5 * s;
    const double barWidth = face.bar->width;
    if (control.integer) {
        const double steps = control.maximum - control.minimum;
        const double dot = rangeShare(control, values[row]);
        setColour(cr, accent, dimmed ? 0.3 : 0.9);
        cairo_arc(cr, barX + dot * barWidth, barY + 1.5 * s, 2.0 * s, 0.0, 2.0 * M_PI);
        cairo_fill(cr);
        setColour(cr, gridBeat);
        for (double step = 0.0; step <= steps; step += 1.0) {
            cairo_rectangle(cr, barX + step / steps * barWidth - 0.5 * s, barY + 5.0 * s, 1.0 * s, 1.5 * s);
        }
        cairo_fill(cr);
        return;
    }
    // Continuous: a bar filled to the value; a pan fills from the centre.
    setColour(cr, gridBeat);
    roundedRect(cr, {barX, barY, barWidth, 3.0 * s}, 1.5 * s);
    cairo_fill(cr);
    const double f = rangeShare(control, values[row]);
    const double from = control.minimum < 0.0f ? 0.5 : 0.0;
    setColour(cr, accent, dimmed ? 0.3 : 1.0);
    cairo_rectangle(cr, barX + std::min(from, f) * barWidth, barY, std::fabs(f - from) * barWidth, 3.0 * s);
    cairo_fill(cr);
}

void drawRowLabels(cairo_t* cr, const Layout& layout, const ControlValues& values, const ReportedValues& reported)
{
    const double s = layout.scale;
    const Rect& g = layout.globalLabel;
    setColour(cr, textDim);
    text(cr, "GLOBAL", g.x, g.y + 24.0 * s, 12.0 * s, Align::Left, g.width, true);
    for (std::size_t tap = 0; tap < layout.tapLabels.size(); ++tap) {
        const Rect& r = layout.tapLabels[tap];
        const Colour colour = tapColours[tap];
        // The strip's edge is the tap's meter: lit from the bottom as loud
        // as its output is.
        const Rect edge{r.x, r.y + 8.0 * s, 4.0 * s, r.height - 16.0 * s};
        setColour(cr, colour, 0.35);
        roundedRect(cr, edge, 2.0 * s);
        cairo_fill(cr);
        const double lit = activity(reported.taps[tap].meterDecibels);
        if (lit > 0.0) {
            setColour(cr, colour);
            roundedRect(cr, {edge.x, edge.y + edge.height * (1.0 - lit), edge.width, edge.height * lit}, 2.0 * s);
            cairo_fill(cr);
        }
        setColour(cr, colour);
        text(cr, "TAP " + std::to_string(tap + 1), r.x + 12.0 * s, r.y + 24.0 * s, 12.0 * s, Align::Left,
             r.width - 12.0 * s, true);
        const ModuleKind kind = tapModule(tap, values);
        const double glyph = 9.0 * s;
        moduleGlyph(cr, kind, r.x + 12.0 * s, r.y + 42.0 * s - glyph, glyph);
        paint(cr, measuredText(cr, moduleKindLabels[static_cast<std::size_t>(kind)], r.x + 12.0 * s + glyph + 4.0 * s,
                               r.y + 42.0 * s, 10.5 * s, Align::Left, r.width - 16.0 * s - glyph, false,
                               textShade(tapColours[tap]), moduleAlpha(kind)));
    }
}

void drawTitle(cairo_t* cr, const Layout& layout, const ControlValues& values, const ReportedValues& reported)
{
    const double s = layout.scale;
    const Rect& t = layout.title;
    setColour(cr, textBright);
    text(cr, "TESSAVANE", t.x, t.y + 22.0 * s, 18.0 * s, Align::Left, 160.0 * s, true);
    setColour(cr, textDim);
    text(cr, "four-tap tempo delay", t.x + 136.0 * s, t.y + 22.0 * s, 12.0 * s, Align::Left, 200.0 * s);
    char tempo[48];
    std::snprintf(tempo, sizeof tempo, "grid at %.1f BPM%s", effectiveTempo(values),
                  reported.tempoSource == TempoSource::Host ? " (host)" : "");
    text(cr, tempo, t.x + t.width, t.y + 22.0 * s, 11.0 * s, Align::Right, 240.0 * s);
    const std::string chord = chordText(reported);
    if (!chord.empty()) {
        setColour(cr, reported.chordState == ChordState::Holding ? textBright : textDim);
        text(cr, chord, t.x + 340.0 * s, t.y + 22.0 * s, 12.0 * s, Align::Left, 300.0 * s, true);
    }
}

} // namespace

TimelineScene drawWindow(cairo_t* cr, const Layout& layout, const ControlValues& values, const ReportedValues& reported,
                         const TimelineBeats& shown, std::optional<std::size_t> activeRow)
{
    cairo_save(cr);
    setColour(cr, background);
    cairo_paint(cr);
    drawTitle(cr, layout, values, reported);
    TimelineScene scene = drawTimeline(cr, layout, values, reported, shown);
    drawRowLabels(cr, layout, values, reported);
    for (std::size_t row = 0; row < controlCount; ++row)
        drawControl(cr, layout, values, reported, row, activeRow == row);
    cairo_restore(cr);
    return scene;
}

} // namespace tessavane::ui

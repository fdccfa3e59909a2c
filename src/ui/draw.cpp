#include "ui/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ui/level_text.h"
#include "ui/value_text.h"

namespace tessavane::ui {
namespace {

constexpr Colour background{0.086, 0.094, 0.114};
constexpr Colour panel{0.122, 0.133, 0.161};
constexpr Colour controlBackground{0.153, 0.165, 0.200};
constexpr Colour controlActive{0.196, 0.212, 0.259};
constexpr Colour gridBeat{0.200, 0.216, 0.255};
constexpr Colour gridBar{0.318, 0.337, 0.388};
constexpr Colour textBright{0.910, 0.918, 0.937};
constexpr Colour textDim{0.490, 0.514, 0.573};
constexpr Colour textFaint{0.310, 0.325, 0.365};
constexpr Colour globalAccent{0.55, 0.62, 0.78};
constexpr Colour feedbackColour{0.85, 0.86, 0.90};

// The timeline's smallest text, in design units, and the room kept around
// labels so that neighbours never touch.
constexpr double labelSize = 10.0;
constexpr double labelGap = 3.0;
// Grid lines stand at least this far apart, and their labels this far from
// each other, in design units.
constexpr double gridSpacing = 14.0;
constexpr double gridLabelGap = 24.0;

// A text box runs from the capitals' top to the descenders' bottom.
constexpr double ascentShare = 0.8;
constexpr double boxShare = 1.05;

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

bool overlap(const Rect& a, const Rect& b, double gap = 0.0)
{
    return a.x < b.x + b.width + gap && b.x < a.x + a.width + gap && a.y < b.y + b.height + gap &&
           b.y < a.y + a.height + gap;
}

bool within(const Rect& inner, const Rect& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

Rect moved(Rect r, double dx, double dy)
{
    return {r.x + dx, r.y + dy, r.width, r.height};
}

enum class Align { Left, Centre, Right };

void selectFont(cairo_t* cr, double size, bool bold)
{
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double advance(cairo_t* cr, const std::string& s)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s.c_str(), &extents);
    return extents.x_advance;
}

// Text with its baseline at y, shrunk to fit `maxWidth` if needed.
TextItem measuredText(cairo_t* cr, std::string s, double x, double y, double size, Align align, double maxWidth,
                      bool bold, Colour colour, double alpha = 1.0)
{
    selectFont(cr, std::max(size, 0.0), bold);
    double width = advance(cr, s);
    if (width > maxWidth && width > 0.0) {
        size *= std::max(maxWidth, 0.0) / width;
        selectFont(cr, size, bold);
        width = advance(cr, s);
    }
    double left = x;
    if (align == Align::Centre)
        left = x - width * 0.5;
    else if (align == Align::Right)
        left = x - width;
    return {std::move(s), {left, y - ascentShare * size, width, boxShare * size}, size, bold, colour, alpha};
}

void paint(cairo_t* cr, const TextItem& item)
{
    if (item.size <= 0.0)
        return;
    selectFont(cr, item.size, item.bold);
    setColour(cr, item.colour, item.alpha);
    cairo_move_to(cr, item.box.x, item.baseline());
    cairo_show_text(cr, item.text.c_str());
}

void text(cairo_t* cr, const std::string& s, double x, double y, double size, Align align, double maxWidth,
          bool bold = false)
{
    TextItem item = measuredText(cr, s, x, y, size, align, maxWidth, bold, {});
    if (item.size <= 0.0)
        return;
    selectFont(cr, item.size, item.bold);
    cairo_move_to(cr, item.box.x, item.baseline());
    cairo_show_text(cr, item.text.c_str());
}

double fraction(const ControlSpec& control, float value)
{
    return std::clamp((static_cast<double>(value) - control.minimum) / (control.maximum - control.minimum), 0.0, 1.0);
}

std::string timeText(double seconds)
{
    char text[32];
    if (seconds < 1.0)
        std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000.0);
    else
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// Rectangles already taken, and the search for a free one near a wish.
class Placer {
public:
    void take(const Rect& r) { taken.push_back(r); }

    bool free(const Rect& r, const Rect& band, double gap) const
    {
        if (!within(r, band))
            return false;
        return std::none_of(taken.begin(), taken.end(), [&](const Rect& t) { return overlap(r, t, gap); });
    }

    // The first of `wishes` that is free, else the free place nearest the
    // first wish on a fine grid over the band, else the first wish.
    Rect place(const std::vector<Rect>& wishes, const Rect& band, double gap, double gridStep)
    {
        for (const Rect& wish : wishes)
            if (free(wish, band, gap))
                return takeAndReturn(wish);
        const Rect& first = wishes.front();
        std::optional<Rect> best;
        double bestDistance = 0.0;
        for (double y = band.y; y + first.height <= band.y + band.height; y += gridStep)
            for (double x = band.x; x + first.width <= band.x + band.width; x += gridStep) {
                const Rect candidate{x, y, first.width, first.height};
                const double distance = std::hypot(x - first.x, y - first.y);
                if ((!best || distance < bestDistance) && free(candidate, band, gap)) {
                    best = candidate;
                    bestDistance = distance;
                }
            }
        return takeAndReturn(best.value_or(first));
    }

private:
    Rect takeAndReturn(const Rect& r)
    {
        take(r);
        return r;
    }
    std::vector<Rect> taken;
};

// Wishes for a mark of this size centred on x: at y, then ever further up
// and down the same column.
std::vector<Rect> columnWishes(double x, double y, double halfWidth, double halfHeight, const Rect& band, double step)
{
    const double top = band.y + halfHeight;
    const double bottom = band.y + band.height - halfHeight;
    const double home = std::clamp(y, top, std::max(top, bottom));
    std::vector<Rect> wishes;
    for (double offset = 0.0; home - offset >= top || home + offset <= bottom; offset += step) {
        if (home - offset >= top)
            wishes.push_back({x - halfWidth, home - offset - halfHeight, 2.0 * halfWidth, 2.0 * halfHeight});
        if (offset > 0.0 && home + offset <= bottom)
            wishes.push_back({x - halfWidth, home + offset - halfHeight, 2.0 * halfWidth, 2.0 * halfHeight});
    }
    return wishes;
}

// Wishes for a label of this size beside a mark: right of it, left of it,
// then both sides ever further up and down, then above and below it.
std::vector<Rect> besideWishes(const Rect& mark, double width, double height, double gap)
{
    const double centreY = mark.y + mark.height * 0.5 - height * 0.5;
    const Rect right{mark.x + mark.width + gap, centreY, width, height};
    const Rect left{mark.x - gap - width, centreY, width, height};
    std::vector<Rect> wishes{right, left};
    for (int step = 1; step <= 12; ++step) {
        const double dy = step * height * 0.5;
        wishes.insert(wishes.end(),
                      {moved(right, 0.0, -dy), moved(left, 0.0, -dy), moved(right, 0.0, dy), moved(left, 0.0, dy)});
    }
    const double centreX = mark.x + mark.width * 0.5 - width * 0.5;
    wishes.push_back({centreX, mark.y - gap - height, width, height});
    wishes.push_back({centreX, mark.y + mark.height + gap, width, height});
    return wishes;
}

// Wishes for a tap's time under its marker: centred on it, then ever
// further right and left along the band.
std::vector<Rect> alongWishes(double x, double width, const Rect& band, double step)
{
    const double home = std::clamp(x - width * 0.5, band.x, std::max(band.x, band.x + band.width - width));
    std::vector<Rect> wishes;
    for (double offset = 0.0; offset <= band.width; offset += step) {
        wishes.push_back({home + offset, band.y, width, band.height});
        if (offset > 0.0)
            wishes.push_back({home - offset, band.y, width, band.height});
    }
    return wishes;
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

// A module's name in its tap's text shade, Off dimmed.
Colour moduleNameColour(std::size_t tap)
{
    return textShade(tapColours[tap]);
}

double moduleAlpha(ModuleKind kind)
{
    return kind == ModuleKind::Off ? 0.6 : 1.0;
}

std::vector<GridLine> gridLines(cairo_t* cr, const TimelinePlot& plot, const Rect& band, double tempo, double s,
                                Placer& labels)
{
    const double step = gridStepBeats(plot.spanBeats, plot.area.width, gridSpacing * s);
    std::vector<GridLine> lines;
    for (double beats = 0.0; beats <= plot.spanBeats; beats += step) {
        const bool bar = std::fmod(beats, beatsPerBar) == 0.0;
        lines.push_back({plot.xForBeats(beats), bar, std::nullopt});
    }
    // Bars are labelled first, then beats, then whatever else has room.
    const auto rank = [](double beats) {
        return std::fmod(beats, beatsPerBar) == 0.0 ? 0 : beats == std::floor(beats) ? 1 : 2;
    };
    for (const int labelled : {0, 1, 2})
        for (std::size_t i = 0; i < lines.size(); ++i) {
            GridLine& line = lines[i];
            if (rank(static_cast<double>(i) * step) != labelled)
                continue;
            const double beats = static_cast<double>(i) * step;
            std::string label = timeText(beatsToSeconds(beats, tempo));
            if (line.bar)
                label = "bar " + std::to_string(static_cast<int>(beats / beatsPerBar) + 1) + "  " + label;
            TextItem item = measuredText(cr, label, line.x + labelGap * s, band.y + band.height - 3.0 * s,
                                         labelSize * s, Align::Left, band.width, false, line.bar ? textDim : textFaint);
            if (labels.free(item.box, band, gridLabelGap * s)) {
                labels.take(item.box);
                line.label = std::move(item);
            }
        }
    return lines;
}

} // namespace

double TextItem::baseline() const
{
    return box.y + ascentShare * size;
}

std::vector<Rect> TimelineScene::occupied() const
{
    std::vector<Rect> rects{feedbackMark, feedbackLabel.box, inputLabel.box};
    for (const TapMarkerPlace& tap : taps)
        rects.insert(rects.end(),
                     {Rect{tap.headX - headRadius, tap.headY - headRadius, 2.0 * headRadius, 2.0 * headRadius},
                      tap.moduleLabel, tap.foot});
    for (const GridLine& line : grid)
        if (line.label)
            rects.push_back(line.label->box);
    return rects;
}

TimelinePlot timelinePlot(const Layout& layout, const TimelineBeats& shown)
{
    const double s = layout.scale;
    const Rect& t = layout.timeline;
    const Rect area{t.x + 14.0 * s, t.y + 34.0 * s, t.width - 28.0 * s, 142.0 * s};
    return {area, timelineSpanBeats(shown)};
}

TimelineScene timelineScene(cairo_t* cr, const Layout& layout, const ControlValues& values,
                            const ReportedValues& reported, const TimelineBeats& shown)
{
    const double s = layout.scale;
    const Rect& t = layout.timeline;
    TimelineScene scene{};
    scene.plot = timelinePlot(layout, shown);
    const TimelinePlot& plot = scene.plot;
    const double baseline = plot.area.y + plot.area.height;
    scene.headRadius = 8.0 * s;
    const double r = scene.headRadius;
    scene.gridBand = {plot.area.x, t.y + 6.0 * s, plot.area.width, 16.0 * s};
    scene.markerBand = {t.x + 4.0 * s, t.y + 24.0 * s, t.width - 8.0 * s, baseline + r - (t.y + 24.0 * s)};
    scene.footBand = {t.x + 4.0 * s, baseline + 10.0 * s, t.width - 8.0 * s, 22.0 * s};
    const double gap = labelGap * s;
    const double size = labelSize * s;
    const double tempo = effectiveTempo(values);

    Placer gridLabels;
    scene.grid = gridLines(cr, plot, scene.gridBand, tempo, s, gridLabels);

    // Marks first: the input's label, the heads in tap order and the
    // feedback mark, each as near its own place as the others leave room.
    Placer marks;
    scene.inputLabel =
        measuredText(cr, "in", plot.area.x + gap, baseline - 5.0 * s, size, Align::Left, 40.0 * s, false, textDim);
    marks.take(scene.inputLabel.box);
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        TapMarkerPlace& place = scene.taps[tap];
        place.x = plot.xForBeats(shown.taps[tap]);
        const ControlSpec& level = ControlTable[tapControlRow(tap, TapLevel)];
        place.levelY = plot.yForShare(fraction(level, playedLevel(tap, values, reported)));
        if (playedLevelIfChanged(tap, values, reported))
            place.setLevelY = plot.yForShare(fraction(level, values[tapControlRow(tap, TapLevel)]));
        const Rect head = marks.place(columnWishes(place.x, place.levelY, r, r, scene.markerBand, r * 0.5),
                                      scene.markerBand, s, 2.0 * s);
        place.headX = head.x + r;
        place.headY = head.y + r;
    }
    scene.feedbackX = plot.xForBeats(shown.feedbackHead);
    const double diamond = 5.0 * s;
    scene.feedbackMark = marks.place(
        columnWishes(scene.feedbackX, plot.yForShare(fraction(ControlTable[feedbackRow], values[feedbackRow])), diamond,
                     diamond, scene.markerBand, diamond),
        scene.markerBand, s, 2.0 * s);
    scene.feedbackMarkY = scene.feedbackMark.y + diamond;

    // Then the labels, clear of the marks, of each other and of the stems.
    const double stemHalf = 1.5 * s;
    for (const TapMarkerPlace& place : scene.taps)
        marks.take({place.x - stemHalf, place.levelY, 2.0 * stemHalf, baseline - place.levelY});
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        TapMarkerPlace& place = scene.taps[tap];
        const ModuleKind kind = tapModule(tap, values);
        place.moduleName = measuredText(cr, moduleKindLabels[static_cast<std::size_t>(kind)], 0.0, 0.0, size,
                                        Align::Left, 120.0 * s, false, moduleNameColour(tap), moduleAlpha(kind));
        const double glyph = 0.9 * size;
        const Rect head{place.headX - r, place.headY - r, 2.0 * r, 2.0 * r};
        place.moduleLabel =
            marks.place(besideWishes(head, glyph + gap + place.moduleName.box.width, place.moduleName.box.height, gap),
                        scene.markerBand, gap, 2.0 * s);
        place.moduleName.box.x = place.moduleLabel.x + glyph + gap;
        place.moduleName.box.y = place.moduleLabel.y;
    }
    scene.feedbackLabel = measuredText(cr, "FB", 0.0, 0.0, size, Align::Left, 40.0 * s, true, feedbackColour);
    const Rect fbLabel = marks.place(
        besideWishes(scene.feedbackMark, scene.feedbackLabel.box.width, scene.feedbackLabel.box.height, gap),
        scene.markerBand, gap, 2.0 * s);
    scene.feedbackLabel.box = fbLabel;

    // Each tap's time under the baseline, beside the others if they crowd.
    Placer feet;
    const TimelineBeats target = timelineBeats(values);
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        TapMarkerPlace& place = scene.taps[tap];
        char ms[32];
        std::snprintf(ms, sizeof ms, "%ld ms", std::lround(beatsToSeconds(target.taps[tap], tempo) * 1000.0));
        place.time = measuredText(cr, ms, 0.0, 0.0, size, Align::Left, 120.0 * s, false, moduleNameColour(tap));
        const double width = std::max(place.time.box.width, 20.0 * s);
        place.foot = feet.place(alongWishes(place.x, width, scene.footBand, s), scene.footBand, 2.0 * gap, s);
        place.time.box.x = place.foot.x + (width - place.time.box.width) * 0.5;
        place.time.box.y = place.foot.y + s;
    }
    return scene;
}

std::optional<std::size_t> markerAt(const TimelineScene& scene, double x, double y)
{
    for (std::size_t tap = 0; tap < scene.taps.size(); ++tap)
        if (std::hypot(x - scene.taps[tap].headX, y - scene.taps[tap].headY) <= scene.headRadius)
            return tap;
    return std::nullopt;
}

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
    const double pan = fraction(ControlTable[panRow], values[panRow]) * 2.0 - 1.0;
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
    const double inset = 8.0 * s;
    ControlFace face{};
    std::vector<TextItem>& texts = face.texts;
    texts.push_back(measuredText(cr, shown.caption, r.x + inset, r.y + 16.0 * s, 10.5 * s, Align::Left,
                                 r.width - 2.0 * inset, false, shown.dimmed ? textFaint : textDim));
    // Stepped controls keep room for their arrows at both ends.
    const double valueWidth = r.width - 2.0 * (control.integer ? 14.0 * s : inset);
    texts.push_back(measuredText(cr, shown.value, r.x + r.width * 0.5, r.y + 37.0 * s, 15.0 * s, Align::Centre,
                                 valueWidth, true, shown.dimmed ? textFaint : textBright));
    // The bar (or a stepped control's dots) along the bottom.
    const double barY = r.y + r.height - 9.0 * s;
    face.bar = Rect{r.x + inset, barY - 0.5 * s, r.width - 2.0 * inset, 7.0 * s};
    const double bottomBaseline = r.y + r.height - 4.0 * s;

    const bool isTap = row >= firstTapRow;
    const std::size_t tap = isTap ? (row - firstTapRow) / controlsPerTap : 0;
    const std::size_t setting = isTap ? (row - firstTapRow) % controlsPerTap : controlsPerTap;
    const std::string plays = playedText(row, values, reported);
    if (!plays.empty()) {
        // What plays stands where the value's bar would be.
        texts.push_back(measuredText(cr, plays, r.x + r.width * 0.5, bottomBaseline, labelSize * s, Align::Centre,
                                     r.width - 2.0 * inset, true, textShade(tapColours[tap])));
        face.bar.reset();
    }
    if (setting == TapLevel || row == rowOf("input") || row == feedbackRow) {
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
        const double dot = fraction(control, values[row]);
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
    const double f = fraction(control, values[row]);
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
                               moduleNameColour(tap), moduleAlpha(kind)));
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
    std::snprintf(tempo, sizeof tempo, "grid: beats at %.1f BPM", effectiveTempo(values));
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

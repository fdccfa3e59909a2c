#include "ui/timeline_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "words/value_text.h"

namespace tessavane::ui {
namespace {

// Grid lines stand at least this far apart, and their labels this far from
// each other, in design units.
constexpr double gridSpacing = 14.0;
constexpr double gridLabelGap = 24.0;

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
        place.levelY = plot.yForShare(rangeShare(level, playedLevel(tap, values, reported)));
        if (playedLevelIfChanged(tap, values, reported))
            place.setLevelY = plot.yForShare(rangeShare(level, values[tapControlRow(tap, TapLevel)]));
        const Rect head = marks.place(columnWishes(place.x, place.levelY, r, r, scene.markerBand, r * 0.5),
                                      scene.markerBand, s, 2.0 * s);
        place.headX = head.x + r;
        place.headY = head.y + r;
    }
    scene.feedbackX = plot.xForBeats(shown.feedbackHead);
    const double diamond = 5.0 * s;
    scene.feedbackMark = marks.place(
        columnWishes(scene.feedbackX, plot.yForShare(rangeShare(ControlTable[FeedbackRow], values[FeedbackRow])),
                     diamond, diamond, scene.markerBand, diamond),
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
                                        Align::Left, 120.0 * s, false, textShade(tapColours[tap]), moduleAlpha(kind));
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
        place.time = measuredText(cr, timeText(beatsToSeconds(target.taps[tap], tempo)), 0.0, 0.0, size, Align::Left,
                                  120.0 * s, false, textShade(tapColours[tap]));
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

} // namespace tessavane::ui

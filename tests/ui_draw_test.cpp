#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cairo_caches.h"
#include "ui/draw.h"

namespace tessavane::ui {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

struct Pixel {
    double red;
    double green;
    double blue;
};

// Draws one whole window and hands the image to the caller, who owns it and must keep it alive
// while reading pixels. The status check is an EXPECT, so a cairo error fails the test but the
// surface is still returned.
Surface drawnFrame(int width, int height, const ControlValues& values, const ReportedValues& reported = {})
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), &cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    drawWindow(cr, layoutFor(width, height), values, reported, timelineBeats(values), std::nullopt);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    // Cairo may hold back drawing; the flush completes it before pixelAt reads the image memory
    // directly.
    cairo_surface_flush(surface.get());
    return surface;
}

// x and y are not checked: they must lie inside the image, as the address is computed straight
// from them.
Pixel pixelAt(cairo_surface_t* surface, int x, int y)
{
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // RGB24 keeps each pixel in a 32-bit word of native byte order, red in bits 16 to 23 and the
    // top byte unused. Copying into a word avoids a cast of the byte pointer, and the shifts then
    // work on either byte order. The word 0x00ff8000 becomes red 1.0, green 128 / 255 or about
    // 0.502, and blue 0.
    std::uint32_t word;
    std::memcpy(&word, data + y * stride + x * 4, sizeof word);
    return {((word >> 16) & 0xff) / 255.0, ((word >> 8) & 0xff) / 255.0, (word & 0xff) / 255.0};
}

// Straight-line distance in RGB: 0 for equal colours, about 1.73 from black to white.
double distance(Pixel p, Colour c)
{
    return std::sqrt((p.red - c.red) * (p.red - c.red) + (p.green - c.green) * (p.green - c.green) +
                     (p.blue - c.blue) * (p.blue - c.blue));
}

// The tap whose colour a pixel is closest to, if it is close to one at all.
std::optional<std::size_t> tapColourOf(Pixel p)
{
    std::optional<std::size_t> nearest;
    // The cutoff doubles as the first best distance, so a colour has to beat 0.2, about 51 of 255
    // steps in one channel, to count. As the comparison is strict, a tie keeps the lower tap.
    double best = 0.2;
    for (std::size_t tap = 0; tap < tapColours.size(); ++tap)
        if (distance(p, tapColours[tap]) < best) {
            best = distance(p, tapColours[tap]);
            nearest = tap;
        }
    return nearest;
}

// Times index a list of note values (10 is a quarter, 13 a half) and levels are percentages. The
// four levels differ, so each stem ends at its own height, and the modules are 1 to 4 in tap
// order.
ControlValues spreadTaps()
{
    ControlValues values = defaultControlValues();
    const float times[] = {7.0f, 9.0f, 10.0f, 5.0f};
    const float levels[] = {80.0f, 65.0f, 50.0f, 40.0f};
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        values[tapControlRow(tap, TapTime)] = times[tap];
        values[tapControlRow(tap, TapLevel)] = levels[tap];
        values[tapControlRow(tap, TapModule)] = static_cast<float>(tap + 1);
    }
    return values;
}

TEST(Draw, TapMarkersStandWhereTheTimelinePutsThem)
{
    const ControlValues values = spreadTaps();
    const Surface frame = drawnFrame(960, 600, values);
    const Layout layout = layoutFor(960, 600);
    const TimelineBeats beats = timelineBeats(values);
    const TimelinePlot plot = timelinePlot(layout, beats);
    // The row three pixels above the plot's bottom crosses the stems of all four levels used here,
    // the lowest being 40 %.
    const int baseline = static_cast<int>(plot.area.y + plot.area.height) - 3;
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        const int x = static_cast<int>(std::floor(plot.xForBeats(beats.taps[tap])));
        EXPECT_EQ(tapColourOf(pixelAt(frame.get(), x, baseline)), tap) << "tap " << tap + 1 << " at x " << x;
        // Its height is its level: colour just under the top, none well above it.
        const double level = values[tapControlRow(tap, TapLevel)] / 100.0;
        // y grows downwards: level 80 gives 0.8, and the top lies 0.2 of the plot's height below
        // its upper edge.
        const int top = static_cast<int>(plot.area.y + plot.area.height * (1.0 - level));
        EXPECT_EQ(tapColourOf(pixelAt(frame.get(), x, top + 12)), tap) << "tap " << tap + 1;
        EXPECT_FALSE(tapColourOf(pixelAt(frame.get(), x, top - 20))) << "tap " << tap + 1;
    }
    // Halfway between taps 2 and 3 there is no marker.
    const int between = static_cast<int>(plot.xForBeats((beats.taps[1] + beats.taps[2]) * 0.5));
    EXPECT_FALSE(tapColourOf(pixelAt(frame.get(), between, baseline)));
}

// Tap times add up: each counts from the tap before, which is why raising only the first one, from
// 7 to 13, shifts all four. The expected places are computed from the changed values.
TEST(Draw, MarkersMoveWithTheTempoFreeTimeline)
{
    // A longer first tap moves every marker right, by the same beats.
    ControlValues values = spreadTaps();
    values[tapControlRow(0, TapTime)] = 13.0f; // 1/2
    const Surface frame = drawnFrame(960, 600, values);
    const TimelineBeats beats = timelineBeats(values);
    const TimelinePlot plot = timelinePlot(layoutFor(960, 600), beats);
    const int baseline = static_cast<int>(plot.area.y + plot.area.height) - 3;
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap)
        EXPECT_EQ(
            tapColourOf(pixelAt(frame.get(), static_cast<int>(std::floor(plot.xForBeats(beats.taps[tap]))), baseline)),
            tap);
}

TEST(Draw, FramesAtTheExtremeSizesAreDrawn)
{
    for (const auto& [width, height] : {std::pair{100, 100}, std::pair{4000, 3000}, std::pair{1, 1}}) {
        const Surface frame = drawnFrame(width, height, spreadTaps());
        std::set<std::uint32_t> colours;
        const unsigned char* data = cairo_image_surface_get_data(frame.get());
        const int stride = cairo_image_surface_get_stride(frame.get());
        // The step grows with the size so that a large frame is sampled, not read in full: 4000 by
        // 3000 gives steps of 14 and 11, about 78,000 pixels, while 100 by 100 is read whole.
        for (int y = 0; y < height; y += 1 + height / 300)
            for (int x = 0; x < width; x += 1 + width / 300) {
                std::uint32_t word;
                std::memcpy(&word, data + y * stride + x * 4, sizeof word);
                // The top byte of an RGB24 word is unused and may hold anything, so it is masked
                // off before colours are counted.
                colours.insert(word & 0xffffff);
            }
        if (width > 1)
            EXPECT_GT(colours.size(), 20u) << width << "x" << height;
        else
            EXPECT_EQ(colours.size(), 1u);
    }
}

// A cairo context to measure text with, as the window's own drawing does.
class Measuring {
public:
    Measuring()
        : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4), &cairo_surface_destroy),
          cr(cairo_create(surface.get()))
    {
    }
    // The body runs before the members are destroyed, so the context goes first and the surface
    // after it.
    ~Measuring() { cairo_destroy(cr); }
    // cr is a plain owning pointer, so a copy would destroy the same context twice.
    Measuring(const Measuring&) = delete;
    Measuring& operator=(const Measuring&) = delete;
    cairo_t* context() const { return cr; }

private:
    // Must stay declared before cr: members are initialised in this order, and cr is created from
    // the surface.
    Surface surface;
    cairo_t* cr;
};

// Strict comparisons let neighbours share an edge: boxes from 0 to 10 and from 10 to 20 do not
// overlap, as 10 < 10 is false.
bool overlap(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool within(const Rect& inner, const Rect& outer)
{
    // Sums such as x + width may round differently on the two sides, so flush edges get a tiny
    // tolerance, far below a pixel.
    const double e = 1e-9;
    return inner.x >= outer.x - e && inner.y >= outer.y - e && inner.x + inner.width <= outer.x + outer.width + e &&
           inner.y + inner.height <= outer.y + outer.height + e;
}

std::string describe(const Rect& r)
{
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + " x " +
           std::to_string(r.height) + ")";
}

// Every text the timeline draws.
std::vector<TextItem> timelineTexts(const TimelineScene& scene)
{
    std::vector<TextItem> texts{scene.feedbackLabel, scene.inputLabel};
    for (const TapMarkerPlace& tap : scene.taps)
        texts.insert(texts.end(), {tap.moduleName, tap.time});
    for (const GridLine& line : scene.grid)
        if (line.label)
            texts.push_back(*line.label);
    return texts;
}

// One setting of everything that moves the timeline's marks.
struct Crowd {
    float tempo;
    // Tests fill the struct by position, and times and levels have the same type, so swapping
    // these two fields would still compile.
    std::array<float, timelineTapCount> times;
    std::array<float, timelineTapCount> levels;
    float feedback;
    float feedbackTime;
};

ControlValues crowdValues(const Crowd& crowd)
{
    ControlValues values = defaultControlValues();
    values[tempoRow] = crowd.tempo;
    values[feedbackRow] = crowd.feedback;
    values[feedbackTimeRow] = crowd.feedbackTime;
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        values[tapControlRow(tap, TapTime)] = crowd.times[tap];
        values[tapControlRow(tap, TapLevel)] = crowd.levels[tap];
        values[tapControlRow(tap, TapModule)] = 4.0f; // Odd comb: the longest name
    }
    return values;
}

// Checks one scene: every head and label inside its band and the panel,
// none on another, no label across a stem, each tap's time under it.
void expectClearScene(const TimelineScene& scene, const Layout& layout, const ControlValues& values)
{
    const std::vector<Rect> occupied = scene.occupied();
    for (std::size_t i = 0; i < occupied.size(); ++i) {
        EXPECT_TRUE(within(occupied[i], layout.timeline)) << "item " << i << " " << describe(occupied[i]);
        for (std::size_t j = i + 1; j < occupied.size(); ++j)
            EXPECT_FALSE(overlap(occupied[i], occupied[j]))
                << "items " << i << " and " << j << ": " << describe(occupied[i]) << " " << describe(occupied[j]);
    }
    const double baseline = scene.plot.area.y + scene.plot.area.height;
    // The feedback label joins the module labels here because each stem is tested against all of
    // them, not just its own tap's.
    std::vector<Rect> labels{scene.feedbackLabel.box};
    for (const TapMarkerPlace& tap : scene.taps)
        labels.push_back(tap.moduleLabel);
    const TimelineBeats beats = timelineBeats(values);
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        const TapMarkerPlace& place = scene.taps[tap];
        EXPECT_TRUE(within(place.moduleLabel, scene.markerBand)) << "tap " << tap + 1;
        EXPECT_TRUE(within(place.foot, scene.footBand)) << "tap " << tap + 1;
        // A stem is taken as two pixels wide, centred on x, from the level down to the baseline. A
        // label beside it may touch its side, since overlap ignores shared edges.
        const Rect stem{place.x - 1.0, place.levelY, 2.0, baseline - place.levelY};
        for (const Rect& label : labels)
            EXPECT_FALSE(overlap(stem, label)) << "tap " << tap + 1 << "'s stem under " << describe(label);
        const double seconds = beatsToSeconds(beats.taps[tap], effectiveTempo(values));
        // Rounding comes before the choice of unit: 0.9996 s rounds to 1000 ms and so must read
        // 1.00 s, not 1000 ms, while 0.25 s reads 250 ms.
        const long ms = std::lround(seconds * 1000.0);
        char secondsText[32];
        std::snprintf(secondsText, sizeof secondsText, "%.2f s", seconds);
        EXPECT_EQ(place.time.text, ms < 1000 ? std::to_string(ms) + " ms" : std::string(secondsText));
    }
    EXPECT_TRUE(within(scene.feedbackLabel.box, scene.markerBand));
    for (const GridLine& line : scene.grid) {
        if (line.label) {
            EXPECT_TRUE(within(line.label->box, scene.gridBand)) << line.label->text;
        }
    }
}

// Tempi, note values, levels, feedback and sizes swept together: the
// crowded cases (every tap on the shortest value, a level equal to the
// feedback's, a tap at the end of the view, everything at full level) among
// them.
TEST(DrawTimeline, LabelsAndMarkersNeverMeetOrLeaveThePanel)
{
    // Indices of note values, one set per case. As tap times add up, {16, 0, 0, 0} crowds all four
    // taps far from the start, while {0, 16, 0, 0} leaves the first alone and crowds the other
    // three.
    const std::array<float, timelineTapCount> timeSets[] = {
        {0.0f, 0.0f, 0.0f, 0.0f},     {7.0f, 7.0f, 7.0f, 7.0f},  {10.0f, 10.0f, 10.0f, 10.0f},
        {16.0f, 16.0f, 16.0f, 16.0f}, {0.0f, 16.0f, 0.0f, 0.0f}, {16.0f, 0.0f, 0.0f, 0.0f},
        {5.0f, 9.0f, 1.0f, 13.0f},
    };
    const std::array<float, timelineTapCount> levelSets[] = {
        {50.0f, 50.0f, 50.0f, 50.0f}, {100.0f, 100.0f, 100.0f, 100.0f}, {0.0f, 0.0f, 0.0f, 0.0f},
        {80.0f, 65.0f, 50.0f, 0.0f},  {0.0f, 100.0f, 0.0f, 100.0f},
    };
    const float feedbacks[] = {0.0f, 50.0f, 100.0f};
    const float feedbackTimes[] = {0.0f, 10.0f, 12.0f, 22.0f};
    const std::pair<int, int> sizes[] = {{864, 540}, {960, 600}, {1920, 1200}, {1600, 600}};
    Measuring measuring;
    // 4 sizes by 3 tempi by 7 time sets by 5 level sets by 3 feedbacks by 4 feedback times make
    // 5040 scenes, which are laid out but not rendered.
    for (const auto& [width, height] : sizes) {
        const Layout layout = layoutFor(width, height);
        for (const float tempo : {40.0f, 120.0f, 300.0f})
            for (const auto& times : timeSets)
                for (const auto& levels : levelSets)
                    for (const float feedback : feedbacks)
                        for (const float feedbackTime : feedbackTimes) {
                            const ControlValues values = crowdValues({tempo, times, levels, feedback, feedbackTime});
                            const TimelineScene scene =
                                timelineScene(measuring.context(), layout, values, {}, timelineBeats(values));
                            // The trace lives until the end of this iteration, so failures inside
                            // expectClearScene are printed with the settings that led to them.
                            SCOPED_TRACE(testing::Message()
                                         << width << "x" << height << " at " << tempo << " BPM, times " << times[0]
                                         << " " << times[1] << " " << times[2] << " " << times[3] << ", levels "
                                         << levels[0] << " " << levels[1] << " " << levels[2] << " " << levels[3]
                                         << ", feedback " << feedback << " at " << feedbackTime);
                            expectClearScene(scene, layout, values);
                            if (HasFailure())
                                return; // one crowded scene tells the story
                        }
    }
}

// The view spans what is there: at 300 BPM four 1/32 T taps spread over the
// timeline instead of crowding its first bar.
TEST(DrawTimeline, QuickTapsSpreadAcrossTheView)
{
    // A 1/32 T is 1/12 of a beat, so the fourth tap comes at 1/3 beat, about 67 ms at 300 BPM. In
    // a view of a four-beat bar, one step would be only some 2 % of the width.
    ControlValues values = crowdValues({300.0f, {0.0f, 0.0f, 0.0f, 0.0f}, {80.0f, 65.0f, 50.0f, 40.0f}, 35.0f, 0.0f});
    Measuring measuring;
    const Layout layout = layoutFor(960, 600);
    const TimelineScene scene = timelineScene(measuring.context(), layout, values, {}, timelineBeats(values));
    const Rect& area = scene.plot.area;
    // The last tap has to land in the final 15 % of the plot, yet short of its right edge so that
    // its marker stays in view.
    EXPECT_GT(scene.taps[3].x, area.x + area.width * 0.85);
    EXPECT_LT(scene.taps[3].x, area.x + area.width);
    EXPECT_GT(scene.taps[1].x - scene.taps[0].x, area.width * 0.2);
}

// A head's time and the grid's label at the same moment read alike.
TEST(DrawTimeline, HeadTimesAndGridLabelsShareOneStyle)
{
    ControlValues values =
        crowdValues({40.0f, {10.0f, 10.0f, 10.0f, 10.0f}, {80.0f, 65.0f, 50.0f, 40.0f}, 35.0f, 0.0f});
    Measuring measuring;
    const TimelineScene scene =
        timelineScene(measuring.context(), layoutFor(960, 600), values, {}, timelineBeats(values));
    // Quarter notes at 40 BPM: the fourth tap at 6 s, on the second bar line.
    EXPECT_EQ(scene.taps[3].time.text, "6.00 s");
    const std::string& head = scene.taps[3].time.text;
    const auto endsWithTheHeadsTime = [&](const GridLine& line) {
        // The label is tested for first, as a grid line may have none. The two spaces belong to
        // the match: without them a label ending in 16.00 s would also match 6.00 s.
        return line.label && line.label->text.ends_with("  " + head);
    };
    EXPECT_TRUE(std::any_of(scene.grid.begin(), scene.grid.end(), endsWithTheHeadsTime)) << "bar 2  " << head;
}

// Marker heads stand on their stems where nothing crowds them, and a press
// on a head finds its tap.
TEST(DrawTimeline, HeadsStandOnTheirStemsAndArePressable)
{
    const ControlValues values = spreadTaps();
    Measuring measuring;
    const TimelineScene scene =
        timelineScene(measuring.context(), layoutFor(960, 600), values, {}, timelineBeats(values));
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        const TapMarkerPlace& place = scene.taps[tap];
        EXPECT_EQ(place.headX, place.x);
        EXPECT_EQ(place.headY, place.levelY);
        EXPECT_EQ(markerAt(scene, place.headX + 2.0, place.headY - 2.0), tap);
    }
    EXPECT_FALSE(markerAt(scene, scene.taps[0].x, scene.plot.area.y + scene.plot.area.height - 2.0))
        << "the stem's foot is not its head";
}

// Where nothing crowds it, a tap's foot is centred under its stem: its
// time, and the pan gauge under the time, whose dot stands in the middle
// at a centred pan.
TEST(DrawTimeline, FeetStandCentredUnderTheirStems)
{
    ControlValues values = spreadTaps();
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap)
        values[tapControlRow(tap, TapPan)] = 0.0f;
    Measuring measuring;
    for (const auto& [width, height] : {std::pair{960, 600}, {1920, 1200}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        const Layout layout = layoutFor(width, height);
        const TimelineScene scene = timelineScene(measuring.context(), layout, values, {}, timelineBeats(values));
        const Surface frame = drawnFrame(width, height, values);
        for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
            SCOPED_TRACE(testing::Message() << "tap " << tap + 1);
            const TapMarkerPlace& place = scene.taps[tap];
            EXPECT_NEAR(place.foot.x + place.foot.width * 0.5, place.x, 1e-9);
            EXPECT_NEAR(place.time.box.x + place.time.box.width * 0.5, place.x, 1e-9);
            // The dot: the pixels of the gauge's row in the tap's own colour.
            const int y = static_cast<int>(place.foot.y + place.foot.height - 3.0 * layout.scale);
            double sum = 0.0;
            int count = 0;
            for (int x = static_cast<int>(place.foot.x); x < static_cast<int>(place.foot.x + place.foot.width); ++x)
                if (tapColourOf(pixelAt(frame.get(), x, y)) == tap) {
                    sum += x + 0.5;
                    ++count;
                }
            ASSERT_GT(count, 0) << "no dot";
            EXPECT_NEAR(sum / count, place.x, 1.0);
        }
    }
}

// What plays moves the marker: a chord's velocity puts the stem at the level
// played, with a tick where the port sets it.
TEST(DrawTimeline, MarkersStandAtTheLevelPlayed)
{
    const ControlValues values = spreadTaps();
    ReportedValues reported;
    // Reports are stored by port number, three ports to a tap: 50 and 51 are tap 2's note and
    // level.
    storeReported(reported, 51, 20.0f); // tap 2 plays at 20 % instead of 65 %
    Measuring measuring;
    const TimelineScene scene =
        timelineScene(measuring.context(), layoutFor(960, 600), values, reported, timelineBeats(values));
    EXPECT_DOUBLE_EQ(scene.taps[1].levelY, scene.plot.yForShare(0.2));
    ASSERT_TRUE(scene.taps[1].setLevelY);
    EXPECT_DOUBLE_EQ(*scene.taps[1].setLevelY, scene.plot.yForShare(0.65));
    EXPECT_FALSE(scene.taps[0].setLevelY);
    EXPECT_DOUBLE_EQ(scene.taps[0].levelY, scene.plot.yForShare(0.8));
}

// Every text in the window is at least 9 pixels at the smallest size the
// window is meant for, whatever the settings.
TEST(DrawText, NoTextIsSmallerThanNinePixelsAtTheMinimumSize)
{
    const Layout layout = layoutFor(designWidth * minimumScale, designHeight * minimumScale);
    Measuring measuring;
    ReportedValues reported;
    for (std::size_t tap = 0; tap < reportedTapCount; ++tap) {
        // For each tap the first port gets a played note and the next a played level, so the texts
        // for what plays are checked for size too. 61 is C#4, counted as 68 is G#4.
        storeReported(reported, firstTapReportPort + 3 * static_cast<std::uint32_t>(tap), 61.0f);
        storeReported(reported, firstTapReportPort + 3 * static_cast<std::uint32_t>(tap) + 1, 100.0f);
    }
    for (float module = 0.0f; module <= 4.0f; module += 1.0f) {
        ControlValues values = spreadTaps();
        for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
            values[tapControlRow(tap, TapModule)] = module;
            values[tapControlRow(tap, TapPan)] = -72.5f;
            values[tapControlRow(tap, TapLevel)] = 12.5f;
        }
        for (std::size_t row = 0; row < controlCount; ++row)
            for (const TextItem& item : controlFace(measuring.context(), layout, values, reported, row).texts)
                EXPECT_GE(item.size, minimumTextPixels) << "\"" << item.text << "\" in " << ControlTable[row].symbol;
        const TimelineScene scene = timelineScene(measuring.context(), layout, values, reported, timelineBeats(values));
        for (const TextItem& item : timelineTexts(scene))
            EXPECT_GE(item.size, minimumTextPixels) << "\"" << item.text << "\" on the timeline";
    }
}

// Within a control the caption, the value, the decibels, what plays and the
// bar never meet, and stay inside the control.
TEST(DrawText, ControlsShowDecibelsAndWhatPlaysWithoutCrowding)
{
    ControlValues values = defaultControlValues();
    values[tapControlRow(1, TapModule)] = 3.0f; // a comb, so its Note counts
    values[tapControlRow(1, TapNote)] = 4.0f;   // E
    values[tapControlRow(1, TapLevel)] = 50.0f;
    ReportedValues reported;
    storeReported(reported, 50, 68.0f); // tap 2 plays G#4
    storeReported(reported, 51, 80.0f); // at 80 %
    Measuring measuring;
    for (const auto& [width, height] : {std::pair{864.0, 540.0}, std::pair{960.0, 600.0}, std::pair{2400.0, 1500.0}}) {
        const Layout layout = layoutFor(width, height);
        // Gathers a control's texts in the order controlFace returns them, so the comparisons
        // below also fix that order: caption, value, what plays, decibels.
        const auto textsOf = [&](std::size_t row) {
            std::vector<std::string> texts;
            for (const TextItem& item : controlFace(measuring.context(), layout, values, reported, row).texts)
                texts.push_back(item.text);
            return texts;
        };
        EXPECT_EQ(textsOf(tapControlRow(1, TapNote)), (std::vector<std::string>{"Note", "E", "plays G#4"}));
        // The decibels follow the set level, 20 log10(0.5) = -6.02, and not the 80 % being played,
        // which would give -1.9.
        EXPECT_EQ(textsOf(tapControlRow(1, TapLevel)),
                  (std::vector<std::string>{"Level", "50 %", "plays 80 %", "-6.0 dB"}));
        EXPECT_EQ(textsOf(tapControlRow(0, TapNote)), (std::vector<std::string>{"Note", "A"})) << "nothing reported";
        EXPECT_EQ(textsOf(tapControlRow(3, TapLevel)), (std::vector<std::string>{"Level", "0 %", "-\u221e dB"}));
        EXPECT_EQ(textsOf(rowOf("input")), (std::vector<std::string>{"Input", "100 %", "0.0 dB"}));
        // 20 log10(0.35) is -9.12, shown with one decimal.
        EXPECT_EQ(textsOf(feedbackRow), (std::vector<std::string>{"Feedback", "35 %", "-9.1 dB"}))
            << "no room beside the long caption: at the bar's end";
        for (std::size_t row = 0; row < controlCount; ++row) {
            const ControlFace face = controlFace(measuring.context(), layout, values, reported, row);
            const std::vector<TextItem>& items = face.texts;
            if (face.bar) {
                EXPECT_TRUE(within(*face.bar, layout.controls[row]));
                EXPECT_GT(face.bar->width, layout.controls[row].width * 0.4) << "the bar stays readable";
            }
            for (std::size_t i = 0; i < items.size(); ++i) {
                EXPECT_TRUE(within(items[i].box, layout.controls[row])) << items[i].text;
                if (face.bar) {
                    EXPECT_FALSE(overlap(items[i].box, *face.bar)) << items[i].text << " on the bar";
                }
                for (std::size_t j = i + 1; j < items.size(); ++j)
                    EXPECT_FALSE(overlap(items[i].box, items[j].box)) << items[i].text << " / " << items[j].text;
            }
        }
    }
}

// One colour per tap: a tap's module name on the timeline is drawn in its
// own tap's shade, nearer it than any other tap's.
TEST(Draw, ModuleNamesTakeTheirTapsColour)
{
    const ControlValues values = spreadTaps();
    const Surface frame = drawnFrame(960, 600, values);
    Measuring measuring;
    const TimelineScene scene =
        timelineScene(measuring.context(), layoutFor(960, 600), values, {}, timelineBeats(values));
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        const Rect& box = scene.taps[tap].moduleName.box;
        // The pixel of the name farthest from the panel is a letter's core.
        Pixel brightest{};
        for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height); ++y)
            for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width); ++x) {
                const Pixel p = pixelAt(frame.get(), x, y);
                // Antialiased edges mix the text colour with the dark panel and come out darker
                // than the letter's core, so the largest channel sum picks the purest pixel.
                if (p.red + p.green + p.blue > brightest.red + brightest.green + brightest.blue)
                    brightest = p;
            }
        // Unlike tapColourOf this has no cutoff, so some shade always wins. It compares against
        // textShade because the names are expected in that shade rather than in the plain tap
        // colour.
        std::size_t nearest = 0;
        for (std::size_t other = 1; other < tapColours.size(); ++other)
            if (distance(brightest, textShade(tapColours[other])) < distance(brightest, textShade(tapColours[nearest])))
                nearest = other;
        EXPECT_EQ(nearest, tap) << scene.taps[tap].moduleName.text;
    }
}

// The lighter shade for text moves each channel of its own colour, and
// only that one, a third of the way and a little more towards white.
TEST(Draw, TheTextShadeLightensEachChannelOnItsOwn)
{
    struct Case {
        Colour colour;
        Colour shade;
    };
    const Case cases[] = {
        {{0.0, 0.0, 0.0}, {0.35, 0.35, 0.35}}, {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}},
        {{1.0, 0.0, 0.0}, {1.0, 0.35, 0.35}},  {{0.0, 1.0, 0.0}, {0.35, 1.0, 0.35}},
        {{0.0, 0.0, 1.0}, {0.35, 0.35, 1.0}},  {{0.2, 0.6, 0.4}, {0.48, 0.74, 0.61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colour.red << " " << c.colour.green << " " << c.colour.blue);
        const Colour shade = textShade(c.colour);
        EXPECT_NEAR(shade.red, c.shade.red, 1e-12);
        EXPECT_NEAR(shade.green, c.shade.green, 1e-12);
        EXPECT_NEAR(shade.blue, c.shade.blue, 1e-12);
    }
}

// A tap's meter lights a glow around its marker's head; a silent tap has none.
TEST(Draw, ATapsOutputLightsItsMarker)
{
    const ControlValues values = spreadTaps();
    ReportedValues sounding;
    storeReported(sounding, 49, -6.0f); // tap 1 near full scale
    const Surface silent = drawnFrame(960, 600, values);
    const Surface lit = drawnFrame(960, 600, values, sounding);
    Measuring measuring;
    const TimelineScene scene =
        timelineScene(measuring.context(), layoutFor(960, 600), values, {}, timelineBeats(values));
    // Returns the pixel just past the head's rim, 3 pixels right of its centre and 2 above its
    // edge, where a glow would show. The places come from a scene without reports and serve both
    // frames.
    const auto justOutside = [&](const Surface& frame, std::size_t tap) {
        const TapMarkerPlace& place = scene.taps[tap];
        // Beside the grid line the head may stand on, above the head.
        return pixelAt(frame.get(), static_cast<int>(place.headX) + 3,
                       static_cast<int>(place.headY - scene.headRadius - 2.0));
    };
    EXPECT_FALSE(tapColourOf(justOutside(silent, 0)));
    EXPECT_GT(distance(justOutside(lit, 0), {0.122, 0.133, 0.161}), 0.15) << "a glow over the panel";
    // Distance from black turns each pixel into one number; a pixel that the glow of tap 1 left
    // untouched gives exactly the same number in both frames.
    for (std::size_t tap = 1; tap < timelineTapCount; ++tap)
        EXPECT_EQ(distance(justOutside(lit, tap), {0, 0, 0}), distance(justOutside(silent, tap), {0, 0, 0}))
            << "tap " << tap + 1 << " is silent";
}

// Pixels that differ between two frames inside `area`.
int differingPixels(const Surface& one, const Surface& other, const Rect& area)
{
    int differing = 0;
    for (int y = static_cast<int>(area.y); y < static_cast<int>(area.y + area.height); ++y)
        for (int x = static_cast<int>(area.x); x < static_cast<int>(area.x + area.width); ++x) {
            const Pixel a = pixelAt(one.get(), x, y);
            const Pixel b = pixelAt(other.get(), x, y);
            // Exact comparison works because equal bytes divide to equal doubles, so even a
            // one-step change in a channel counts.
            if (a.red != b.red || a.green != b.green || a.blue != b.blue)
                ++differing;
        }
    return differing;
}

// A held chord is written in the title; without one the title is as before.
TEST(Draw, AHeldChordIsShown)
{
    const ControlValues values = defaultControlValues();
    ReportedValues holding;
    // C, E and G as note numbers; -1 fills the slot of a fourth note that is not there.
    holding.chordNotes = {60, 64, 67, -1};
    holding.chordState = ChordState::Holding;
    const Surface plain = drawnFrame(960, 600, values);
    const Surface withChord = drawnFrame(960, 600, values, holding);
    EXPECT_GT(differingPixels(plain, withChord, layoutFor(960, 600).title), 100);
}

// While the host's tempo stands in for the Tempo control, the control is
// dimmed with "host" where its bar was, and the title says whose tempo the
// grid follows; the tempo itself, and so the timeline, is the same.
TEST(DrawText, TheHostsTempoIsMarkedAsTheHosts)
{
    ControlValues values = defaultControlValues();
    values[tempoRow] = 96.0f;
    // What one tempo source must produce: the texts in order, whether a bar is left, and the
    // colour of the value, which is the second text.
    struct Case {
        TempoSource source;
        std::vector<std::string> texts;
        bool bar;
        Colour value;
    };
    const Case cases[] = {
        {TempoSource::Control, {"Tempo", "96 BPM"}, true, textBright},
        {TempoSource::Host, {"Tempo", "96 BPM", "host"}, false, textFaint},
    };
    Measuring measuring;
    for (const auto& [width, height] : {std::pair{864.0, 540.0}, std::pair{960.0, 600.0}, std::pair{2400.0, 1500.0}}) {
        const Layout layout = layoutFor(width, height);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.source == TempoSource::Host ? "the host's tempo" : "the control's own");
            ReportedValues reported;
            reported.tempoSource = c.source;
            const ControlFace face = controlFace(measuring.context(), layout, values, reported, tempoRow);
            std::vector<std::string> texts;
            for (const TextItem& item : face.texts) {
                texts.push_back(item.text);
                EXPECT_TRUE(within(item.box, layout.controls[tempoRow])) << item.text;
            }
            EXPECT_EQ(texts, c.texts);
            EXPECT_EQ(face.bar.has_value(), c.bar);
            // Guards texts[1] below; an EXPECT would go on and read past the end.
            ASSERT_GE(face.texts.size(), 2u);
            EXPECT_EQ(distance(Pixel{c.value.red, c.value.green, c.value.blue}, face.texts[1].colour), 0.0);
            for (std::size_t i = 0; i < face.texts.size(); ++i)
                for (std::size_t j = i + 1; j < face.texts.size(); ++j)
                    EXPECT_FALSE(overlap(face.texts[i].box, face.texts[j].box)) << texts[i] << " / " << texts[j];
        }
    }

    // Only the tempo's source differs between the next two frames, while the control values stay
    // at the same 96 BPM. A change in any region therefore comes from the source alone.
    ReportedValues fromHost;
    fromHost.tempoSource = TempoSource::Host;
    const Surface own = drawnFrame(960, 600, values);
    const Surface hosts = drawnFrame(960, 600, values, fromHost);
    const Layout layout = layoutFor(960, 600);
    EXPECT_GT(differingPixels(own, hosts, layout.title), 30) << "\"(host)\" after the grid's tempo";
    EXPECT_GT(differingPixels(own, hosts, layout.controls[tempoRow]), 30);
    // Zero is meant exactly: a changed source must not alter a single pixel of the timeline, nor
    // of the Feedback control.
    EXPECT_EQ(differingPixels(own, hosts, layout.timeline), 0);
    EXPECT_EQ(differingPixels(own, hosts, layout.controls[feedbackRow]), 0);
}

} // namespace
} // namespace tessavane::ui

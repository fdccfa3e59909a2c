#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "engine/tap_delay_engine.h"
#include "ui/timeline.h"

namespace tessavane::ui {
namespace {

TEST(Timeline, TapsAddUpTheirNoteValues)
{
    ControlValues values = defaultControlValues();
    const float times[] = {7.0f, 9.0f, 10.0f, 5.0f}; // 1/8, 1/8 D, 1/4, 1/8 T
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap)
        values[tapControlRow(tap, TapTime)] = times[tap];
    values[FbTimeRow] = 22.0f; // 4/1
    const TimelineBeats beats = timelineBeats(values);
    EXPECT_DOUBLE_EQ(beats.taps[0], 0.5);
    EXPECT_DOUBLE_EQ(beats.taps[1], 1.25);
    EXPECT_DOUBLE_EQ(beats.taps[2], 2.25);
    EXPECT_DOUBLE_EQ(beats.taps[3], 2.25 + 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(beats.feedbackHead, 16.0);
    EXPECT_DOUBLE_EQ(timelineSpanBeats(beats), 16.0 * 1.1) << "the feedback head and a tenth after it";
    EXPECT_DOUBLE_EQ(beatsToSeconds(beats.taps[1], 120.0), 0.625);
}

// The view spans the taps and the feedback head and a margin after the
// later of them, however short or long: quick taps are not crowded into the
// start of a bar, long ones are not cut off.
TEST(Timeline, SpansWhatIsThereWithAMargin)
{
    struct Case {
        TimelineBeats beats;
        double last;
    };
    const Case cases[] = {
        {{{1.0 / 12.0, 2.0 / 12.0, 3.0 / 12.0, 4.0 / 12.0}, 1.0 / 12.0}, 4.0 / 12.0}, // 1/32 T taps
        {{{0.1, 0.2, 0.3, 0.4}, 2.0}, 2.0},                                           // the head is last
        {{{1.0, 2.0, 3.0, 4.5}, 1.0}, 4.5},
        {{{4.0, 8.0, 12.0, 16.0}, 16.0}, 16.0},
    };
    for (const Case& c : cases) {
        const double span = timelineSpanBeats(c.beats);
        EXPECT_GT(span, c.last * 1.05) << "room after the last mark";
        EXPECT_LT(span, c.last * 1.2) << "no more than a margin past it";
    }
}

// Grid lines come per 16th note, beat, bar or several bars: the finest that
// keeps them apart.
TEST(Timeline, GridStepsAreTheFinestThatStayApart)
{
    struct Case {
        double spanBeats;
        double widthPixels;
        double step;
    };
    const Case cases[] = {
        {0.4, 900.0, 0.25}, {2.2, 900.0, 0.25}, {8.0, 900.0, 0.25}, {17.6, 900.0, 1.0},
        {17.6, 200.0, 4.0}, {17.6, 60.0, 8.0},  {17.6, 10.0, 16.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gridStepBeats(c.spanBeats, c.widthPixels, 14.0), c.step)
            << c.spanBeats << " beats on " << c.widthPixels << " pixels";
}

// A marker dragged across lands on the note value nearest the pointer,
// counted from the tap before it; dragged up or down it sets the level.
TEST(Timeline, ADraggedMarkerSnapsToTheNoteValueThatLandsThere)
{
    const TimelineBeats beats{{0.5, 1.25, 2.25, 2.25 + 1.0 / 3.0}, 1.0};
    struct Case {
        std::size_t tap;
        double pointerBeats;
        double levelShare;
        float timeValue;
        float level;
    };
    const Case cases[] = {
        {0, 0.5, 0.5, 7.0f, 50.0f},    // on 1/8
        {0, 0.74, 0.8, 9.0f, 80.0f},   // nearest 1/8 D
        {1, 1.0, 0.25, 7.0f, 25.0f},   // 1/8 after tap 1 at 0.5 beats
        {1, 1.26, 0.0, 9.0f, 0.0f},    // just past 1/8 D after tap 1
        {2, 1.0, 1.0, 0.0f, 100.0f},   // before the tap it follows: the shortest value
        {3, 40.0, 1.5, 16.0f, 100.0f}, // far out: the longest tap value, the full level
        {0, 0.2, -0.3, 3.0f, 0.0f},    // 1/32 D is nearest 0.2 beats; below the baseline is silence
        {0, 0.34, 0.333, 5.0f, 33.0f}, // 1/8 T; whole percent
    };
    for (const Case& c : cases) {
        const MarkerDragTarget target = markerDragTarget(beats, c.tap, c.pointerBeats, c.levelShare);
        EXPECT_EQ(target.timeValue, c.timeValue) << "tap " << c.tap + 1 << " to " << c.pointerBeats;
        EXPECT_EQ(target.level, c.level) << "tap " << c.tap + 1 << " to " << c.levelShare;
    }
}

TEST(Timeline, ChangesGlideToTheirNewPlaceAndArrive)
{
    const TimelineBeats from{{0.5, 1.0, 1.5, 2.0}, 1.0};
    const TimelineBeats to{{1.0, 1.0, 3.5, 2.0}, 4.0};
    EXPECT_EQ(glideTowards(from, to, 0.0).taps, from.taps);
    // Each step goes part of the way, in the right direction, and never past.
    TimelineBeats shown = from;
    for (int frame = 0; frame < 3; ++frame) {
        const TimelineBeats next = glideTowards(shown, to, 0.01);
        EXPECT_GT(next.taps[0], shown.taps[0]);
        EXPECT_LT(next.taps[0], to.taps[0]);
        EXPECT_GT(next.taps[2], shown.taps[2]);
        EXPECT_LT(next.feedbackHead, to.feedbackHead);
        EXPECT_EQ(next.taps[1], to.taps[1]) << "an unchanged tap stays";
        shown = next;
    }
    // Frames at a host's idle rate reach the new places exactly within a second.
    for (int frame = 0; frame < 30; ++frame)
        shown = glideTowards(shown, to, 1.0 / 30.0);
    EXPECT_EQ(shown.taps, to.taps);
    EXPECT_EQ(shown.feedbackHead, to.feedbackHead);
}

// The window places each tap where the engine's delay puts it: the seconds
// it shows, at the engine's rate, are the engine's delay length in samples.
TEST(Timeline, AgreesWithTheEngineDelayLengths)
{
    struct Times {
        float taps[timelineTapCount];
        float feedback;
    };
    const Times settings[] = {
        {{7.0f, 7.0f, 7.0f, 7.0f}, 10.0f},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
        {{16.0f, 16.0f, 16.0f, 16.0f}, 22.0f},
        {{6.6f, 8.4f, 10.0f, 4.5f}, 12.49f}, // between steps: both round as the engine does
    };
    for (const float rate : {44100.0f, 48000.0f, 96000.0f})
        for (const float tempo : {40.0f, 97.3f, 120.0f, 187.5f, 300.0f, 20.0f, 400.0f})
            for (const Times& times : settings) {
                auto engine = std::make_unique<TapDelayEngine>();
                engine->prepare(rate);
                engine->setTempo(tempo);
                ControlValues values = defaultControlValues();
                values[TempoRow] = tempo;
                values[FbTimeRow] = times.feedback;
                engine->setFbTime(times.feedback);
                for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
                    values[tapControlRow(tap, TapTime)] = times.taps[tap];
                    engine->setTapTime(tap, times.taps[tap]);
                }
                const double shownTempo = effectiveTempo(values);
                EXPECT_EQ(shownTempo, static_cast<double>(engine->tempo));
                const TimelineBeats beats = timelineBeats(values);
                double engineBeats = 0.0;
                for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
                    engineBeats += NoteDivisionTable[engine->taps[tap].timeIndex].beats;
                    EXPECT_EQ(beats.taps[tap], engineBeats);
                    const double samples = beatsToSeconds(beats.taps[tap], shownTempo) * rate + 0.5;
                    EXPECT_EQ(static_cast<std::uint64_t>(samples), engine->delayLengthFor(engineBeats))
                        << "tap " << tap + 1 << " at " << tempo << " BPM, " << rate << " Hz";
                }
                EXPECT_EQ(beats.feedbackHead, NoteDivisionTable[engine->feedbackTimeIndex].beats);
            }
}

// One style for every time the timeline writes: milliseconds until they
// would read 1000, seconds from there.
TEST(Timeline, TimesSwitchFromMillisecondsToSecondsWhereTheyReachOneSecond)
{
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{0.0, "0 ms"}, Case{0.25, "250 ms"}, Case{0.9994, "999 ms"}, Case{0.9995, "1.00 s"},
                          Case{1.0, "1.00 s"}, Case{1.5, "1.50 s"}, Case{24.0, "24.00 s"}})
        EXPECT_EQ(timeText(c.seconds), c.text) << c.seconds;
}

} // namespace
} // namespace tessavane::ui

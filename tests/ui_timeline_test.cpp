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
    values[feedbackTimeRow] = 22.0f; // 4/1
    const TimelineBeats beats = timelineBeats(values);
    EXPECT_DOUBLE_EQ(beats.taps[0], 0.5);
    EXPECT_DOUBLE_EQ(beats.taps[1], 1.25);
    EXPECT_DOUBLE_EQ(beats.taps[2], 2.25);
    EXPECT_DOUBLE_EQ(beats.taps[3], 2.25 + 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(beats.feedbackHead, 16.0);
    EXPECT_DOUBLE_EQ(timelineSpanBeats(beats), 16.0);
    EXPECT_DOUBLE_EQ(beatsToSeconds(beats.taps[1], 120.0), 0.625);
}

TEST(Timeline, SpansWholeBarsAndAtLeastOne)
{
    EXPECT_DOUBLE_EQ(timelineSpanBeats({{0.1, 0.2, 0.3, 0.4}, 0.25}), 4.0);
    EXPECT_DOUBLE_EQ(timelineSpanBeats({{1.0, 2.0, 3.0, 4.5}, 1.0}), 8.0);
    EXPECT_DOUBLE_EQ(timelineSpanBeats({{4.0, 8.0, 12.0, 16.0}, 1.0}), 16.0);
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
                values[tempoRow] = tempo;
                values[feedbackTimeRow] = times.feedback;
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

} // namespace
} // namespace tessavane::ui

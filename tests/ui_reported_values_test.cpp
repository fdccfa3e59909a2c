#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ui/reported_values.h"
#include "words/level_text.h"

namespace tessavane::ui {
namespace {

// Each output port lands in its own place, and only a change counts.
TEST(ReportedValues, EachOutputPortLandsInItsPlace)
{
    const ControlValues values = defaultControlValues();
    ReportedValues reported;
    EXPECT_TRUE(storeReported(reported, values, 42, 60.0f));
    EXPECT_TRUE(storeReported(reported, values, 45, 67.0f));
    EXPECT_TRUE(storeReported(reported, values, 46, 1.0f));
    EXPECT_TRUE(storeReported(reported, values, 47, 68.0f));  // tap 1's pitch
    EXPECT_TRUE(storeReported(reported, values, 51, 40.0f));  // tap 2's level
    EXPECT_TRUE(storeReported(reported, values, 58, -12.0f)); // tap 4's meter
    EXPECT_EQ(reported.chordNotes[0], 60);
    EXPECT_EQ(reported.chordNotes[3], 67);
    EXPECT_EQ(reported.chordState, ChordState::Holding);
    EXPECT_EQ(reported.taps[0].playedPitch.now, 68.0f);
    EXPECT_FALSE(reported.taps[0].playedLevel.now);
    EXPECT_EQ(reported.taps[1].playedLevel.now, 40.0f);
    EXPECT_EQ(reported.taps[3].meterDecibels, -12.0f);
    EXPECT_EQ(reported.taps[2].meterDecibels, meterFloor);

    EXPECT_FALSE(storeReported(reported, values, 47, 68.0f)) << "the same pitch again";
    EXPECT_FALSE(storeReported(reported, values, 58, -12.2f)) << "a meter kept to the whole decibel";
    EXPECT_TRUE(storeReported(reported, values, 58, -13.0f));
    EXPECT_FALSE(storeReported(reported, values, 49, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(storeReported(reported, values, 49, -200.0f)) << "below the floor is the floor";
    for (const std::uint32_t notOurs : {0u, 2u, 40u, 41u, 59u, 60u, 1000u})
        EXPECT_FALSE(storeReported(reported, values, notOurs, 1.0f)) << "port " << notOurs;
}

TEST(ReportedValues, WhatPlaysIsShownOnlyWhereItDiffers)
{
    const ControlValues values = defaultControlValues(); // every tap on A4 (69)
    ReportedValues reported;
    for (std::size_t tap = 0; tap < reportedTapCount; ++tap) {
        EXPECT_FALSE(playedNoteIfRetuned(tap, values, reported)) << "nothing reported yet";
        EXPECT_FALSE(playedLevelIfChanged(tap, values, reported));
        EXPECT_EQ(playedLevel(tap, values, reported), values[tapControlRow(tap, TapLevel)]);
    }
    storeReported(reported, values, 47, 69.0f); // tap 1 plays its own pitch
    storeReported(reported, values, 50, 68.0f); // tap 2 plays G#4
    storeReported(reported, values, 53, 68.6f); // tap 3 glides, nearer A4
    storeReported(reported, values, 48, 80.2f); // tap 1 at its own level, give or take
    storeReported(reported, values, 51, 30.0f); // tap 2 at a chord's velocity
    EXPECT_FALSE(playedNoteIfRetuned(0, values, reported));
    EXPECT_EQ(playedNoteIfRetuned(1, values, reported), 68);
    EXPECT_FALSE(playedNoteIfRetuned(2, values, reported));
    EXPECT_FALSE(playedLevelIfChanged(0, values, reported));
    EXPECT_EQ(playedLevelIfChanged(1, values, reported), 30.0f);
    EXPECT_EQ(playedLevel(1, values, reported), 30.0f);
}

// A played value on its way to its port's after the port changed is a
// glide, not what MIDI set: the window shows no difference for it. One
// that moves away from the port's is shown, and so is one that stays put
// away from it after the glide.
TEST(ReportedValues, AGlideTowardsThePortIsNotShownAsADifference)
{
    ControlValues values = defaultControlValues(); // tap 1 at 80 %, on A4
    const std::size_t level = tapControlRow(0, TapLevel);
    struct Step {
        float port;   // the Level port, as the user drags it
        float played; // what the plug-in reports after it
        bool shown;
    };
    const Step drag[] = {
        {80.0f, 80.0f, false}, {70.0f, 76.0f, false}, {60.0f, 68.0f, false},
        {60.0f, 62.0f, false}, {60.0f, 60.0f, false},
    };
    ReportedValues reported;
    for (const Step& step : drag) {
        if (values[level] != step.port) {
            values[level] = step.port;
            followControl(reported, values, level);
        }
        storeReported(reported, values, 48, step.played);
        EXPECT_EQ(playedLevelIfChanged(0, values, reported).has_value(), step.shown)
            << "port " << step.port << ", played " << step.played;
    }
    // A chord's velocity: the level moves away from the port's, glides on to
    // its own and stays there.
    const Step chord[] = {{60.0f, 50.0f, true}, {60.0f, 35.0f, true}, {60.0f, 30.0f, true}};
    for (const Step& step : chord) {
        storeReported(reported, values, 48, step.played);
        EXPECT_EQ(playedLevelIfChanged(0, values, reported), step.played);
    }
    // The same for the pitch: a click from A to B glides up through A#.
    ReportedValues tuning;
    storeReported(tuning, values, 47, 69.0f);
    values[tapControlRow(0, TapNote)] = 11.0f; // B4, note 71
    followControl(tuning, values, tapControlRow(0, TapNote));
    storeReported(tuning, values, 47, 70.2f);
    EXPECT_FALSE(playedNoteIfRetuned(0, values, tuning)) << "on its way to B4";
    storeReported(tuning, values, 47, 64.0f); // a chord's E4
    EXPECT_EQ(playedNoteIfRetuned(0, values, tuning), 64);
    // An Octave moved after a chord keeps the chord's note: the glide heads
    // the control's way (B5, note 83) but settles on E5, which shows.
    values[tapControlRow(0, TapOctave)] = 4.0f;
    followControl(tuning, values, tapControlRow(0, TapOctave));
    storeReported(tuning, values, 47, 70.3f);
    EXPECT_FALSE(playedNoteIfRetuned(0, values, tuning)) << "on its way";
    storeReported(tuning, values, 47, 75.9f);
    EXPECT_FALSE(playedNoteIfRetuned(0, values, tuning)) << "still on its way";
    storeReported(tuning, values, 47, 76.0f);
    EXPECT_EQ(playedNoteIfRetuned(0, values, tuning), 76) << "settled on E5";
}

TEST(ReportedValues, ChordsReadAsTheirNotes)
{
    ReportedValues reported;
    EXPECT_EQ(chordText(reported), "");
    reported.chordNotes = {60, 64, 67, -1};
    reported.chordState = ChordState::Holding;
    EXPECT_EQ(chordText(reported), "holding C4 E4 G4");
    reported.chordState = ChordState::Applied;
    EXPECT_EQ(chordText(reported), "chord C4 E4 G4");
    reported.chordState = ChordState::Empty;
    EXPECT_EQ(chordText(reported), "");
}

TEST(ReportedValues, ActivityRisesWithTheMeter)
{
    EXPECT_EQ(activity(meterFloor), 0.0);
    EXPECT_EQ(activity(-60.0f), 0.0);
    EXPECT_DOUBLE_EQ(activity(-30.0f), 0.5);
    EXPECT_EQ(activity(0.0f), 1.0);
    EXPECT_EQ(activity(12.0f), 1.0);
}

TEST(LevelText, PercentagesReadAsDecibels)
{
    struct Case {
        float percent;
        const char* text;
    };
    const Case cases[] = {
        {100.0f, "0.0 dB"},  {50.0f, "-6.0 dB"}, {80.0f, "-1.9 dB"},
        {10.0f, "-20.0 dB"}, {0.1f, "-60.0 dB"}, {0.0f, "-\u221e dB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decibelText(c.percent), c.text) << c.percent << " %";
}

} // namespace
} // namespace tessavane::ui

#include <gtest/gtest.h>

#include "words/value_text.h"

namespace tessavane::ui {
namespace {

struct Setting {
    std::size_t row;
    float value;
};

struct TextCase {
    std::vector<Setting> settings; // the last one is the control shown
    const char* caption;
    const char* value;
    bool dimmed;
};

class ValueText : public testing::TestWithParam<TextCase> {};

TEST_P(ValueText, ShowsTheValueInItsUnit)
{
    const TextCase& c = GetParam();
    ControlValues values = defaultControlValues();
    for (const Setting& s : c.settings)
        values[s.row] = s.value;
    const ControlText shown = controlText(c.settings.back().row, values);
    EXPECT_EQ(shown.caption, c.caption);
    EXPECT_EQ(shown.value, c.value);
    EXPECT_EQ(shown.dimmed, c.dimmed);
}

constexpr std::size_t row(std::size_t tap, TapControl control)
{
    return tapControlRow(tap, control);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, ValueText,
    testing::Values(
        // Percentages, whole and fractional.
        TextCase{{{0, 100.0f}}, "Input", "100 %", false}, TextCase{{{FeedbackRow, 35.5f}}, "Feedback", "35.5 %", false},
        TextCase{{{3, 0.0f}}, "Dry/wet", "0 %", false}, TextCase{{{row(1, TapLevel), 65.0f}}, "Level", "65 %", false},
        // Tempo.
        TextCase{{{TempoRow, 120.0f}}, "Tempo", "120 BPM", false},
        TextCase{{{TempoRow, 97.3f}}, "Tempo", "97.3 BPM", false},
        // Note values, from the note-value table's labels.
        TextCase{{{FbTimeRow, 10.0f}}, "Feedback time", "1/4", false},
        TextCase{{{FbTimeRow, 22.0f}}, "Feedback time", "4/1", false},
        TextCase{{{row(0, TapTime), 7.0f}}, "Time", "1/8", false},
        TextCase{{{row(3, TapTime), 16.0f}}, "Time", "1/1", false},
        TextCase{{{row(2, TapTime), 5.0f}}, "Time", "1/8 T", false},
        // Pan.
        TextCase{{{row(0, TapPan), -50.0f}}, "Pan", "50 % L", false},
        TextCase{{{row(0, TapPan), 0.0f}}, "Pan", "Centre", false},
        TextCase{{{row(0, TapPan), 25.0f}}, "Pan", "25 % R", false},
        // Module kinds.
        TextCase{{{row(0, TapModule), 0.0f}}, "Module", "Off", false},
        TextCase{{{row(0, TapModule), 2.0f}}, "Module", "Ring mod", false},
        TextCase{{{row(0, TapModule), 4.0f}}, "Module", "Odd comb", false},
        // Pitch: the note's name, and the octave as the full note name (MIDI 69 = A4).
        TextCase{{{row(0, TapModule), 1.0f}, {row(0, TapNote), 9.0f}}, "Note", "A", false},
        TextCase{{{row(0, TapModule), 1.0f}, {row(0, TapNote), 1.0f}}, "Note", "C#", false},
        TextCase{
            {{row(0, TapModule), 1.0f}, {row(0, TapNote), 9.0f}, {row(0, TapOctave), 3.0f}}, "Octave", "A4", false},
        TextCase{
            {{row(1, TapModule), 3.0f}, {row(1, TapNote), 0.0f}, {row(1, TapOctave), 2.0f}}, "Octave", "C3", false},
        TextCase{
            {{row(1, TapModule), 3.0f}, {row(1, TapNote), 0.0f}, {row(1, TapOctave), 0.0f}}, "Octave", "C1", false},
        TextCase{
            {{row(1, TapModule), 3.0f}, {row(1, TapNote), 11.0f}, {row(1, TapOctave), 8.0f}}, "Octave", "B9", false},
        // Amount means what the kind makes of it.
        TextCase{{{row(0, TapModule), 1.0f}, {row(0, TapAmount), 50.0f}}, "Resonance", "50 %", false},
        TextCase{{{row(0, TapModule), 2.0f}, {row(0, TapAmount), 100.0f}}, "Sine \u2192 square", "100 %", false},
        TextCase{{{row(0, TapModule), 3.0f}, {row(0, TapAmount), 0.0f}}, "Decay", "0.10 s", false},
        TextCase{{{row(0, TapModule), 3.0f}, {row(0, TapAmount), 50.0f}}, "Decay", "1.00 s", false},
        TextCase{{{row(0, TapModule), 4.0f}, {row(0, TapAmount), 25.0f}}, "Decay", "0.32 s", false},
        TextCase{{{row(0, TapModule), 4.0f}, {row(0, TapAmount), 100.0f}}, "Decay", "10.0 s", false},
        // One decimal from where two would round up to 10.00 s (9.9954 s
        // here), two until then (9.9940 s).
        TextCase{{{row(0, TapModule), 3.0f}, {row(0, TapAmount), 99.99f}}, "Decay", "10.0 s", false},
        TextCase{{{row(0, TapModule), 4.0f}, {row(0, TapAmount), 99.987f}}, "Decay", "9.99 s", false},
        // With the module off, its settings do nothing and are dimmed.
        TextCase{{{row(2, TapModule), 0.0f}, {row(2, TapAmount), 50.0f}}, "Amount", "50 %", true},
        TextCase{{{row(2, TapModule), 0.0f}, {row(2, TapMix), 100.0f}}, "Mix", "100 %", true},
        TextCase{{{row(2, TapModule), 0.0f}, {row(2, TapNote), 9.0f}}, "Note", "A", true},
        TextCase{{{row(2, TapModule), 0.0f}, {row(2, TapOctave), 3.0f}}, "Octave", "A4", true},
        TextCase{{{row(2, TapModule), 0.0f}, {row(2, TapLevel), 50.0f}}, "Level", "50 %", false}));

TEST(MidiNoteName, CountsOctavesFromMiddleCAsC4)
{
    EXPECT_EQ(midiNoteName(69), "A4");
    EXPECT_EQ(midiNoteName(60), "C4");
    EXPECT_EQ(midiNoteName(59), "B3");
    EXPECT_EQ(midiNoteName(24), "C1");
}

TEST(CombDecay, RunsFromATenthOfASecondToTenSeconds)
{
    // The engine's single-precision law: 0.1 s is 0.1f.
    EXPECT_NEAR(decaySecondsOfAmount(0.0f), 0.1, 1e-8);
    EXPECT_NEAR(decaySecondsOfAmount(50.0f), 1.0, 1e-7);
    EXPECT_NEAR(decaySecondsOfAmount(100.0f), 10.0, 1e-6);
    EXPECT_NEAR(decaySecondsOfAmount(-10.0f), 0.1, 1e-8);
    EXPECT_NEAR(decaySecondsOfAmount(150.0f), 10.0, 1e-6);
}

TEST(ValueText, EveryControlHasACaptionAndAValue)
{
    const ControlValues values = defaultControlValues();
    for (std::size_t r = 0; r < controlCount; ++r) {
        const ControlText shown = controlText(r, values);
        EXPECT_FALSE(shown.caption.empty()) << ControlTable[r].symbol;
        EXPECT_FALSE(shown.value.empty()) << ControlTable[r].symbol;
    }
}

} // namespace
} // namespace tessavane::ui

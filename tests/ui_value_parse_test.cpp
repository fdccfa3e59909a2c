#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "words/value_parse.h"
#include "words/value_text.h"

namespace tessavane::ui {
namespace {

constexpr std::size_t row(std::size_t tap, TapControl control)
{
    return tapControlRow(tap, control);
}

constexpr std::size_t inputRow = rowOf("input");
constexpr std::size_t dryWetRow = rowOf("mix");

struct Accepted {
    std::size_t row;
    const char* text;
    std::vector<ValueChange> changes;
};

TEST(ParseControlText, AcceptsWhatControlsShowAndCommonSpellings)
{
    const float minus6dB = static_cast<float>(100.0 * std::pow(10.0, -6.0 / 20.0));
    const std::vector<Accepted> accepted{
        // Tempo.
        {TempoRow, "96", {{TempoRow, 96.0f}}},
        {TempoRow, "96 bpm", {{TempoRow, 96.0f}}},
        {TempoRow, " 97.5BPM ", {{TempoRow, 97.5f}}},
        {TempoRow, "+300", {{TempoRow, 300.0f}}},
        // Note values, with their letters or words.
        {row(0, TapTime), "1/8 D", {{row(0, TapTime), 9.0f}}},
        {row(0, TapTime), "1/8d", {{row(0, TapTime), 9.0f}}},
        {row(0, TapTime), "1/8 dotted", {{row(0, TapTime), 9.0f}}},
        {row(0, TapTime), "1/4 Triplet", {{row(0, TapTime), 8.0f}}},
        {row(0, TapTime), "1/8", {{row(0, TapTime), 7.0f}}},
        {FbTimeRow, "4/1", {{FbTimeRow, 22.0f}}},
        // Levels in %, or in dB.
        {row(1, TapLevel), "50", {{row(1, TapLevel), 50.0f}}},
        {row(1, TapLevel), "50 %", {{row(1, TapLevel), 50.0f}}},
        {row(1, TapLevel), "-6 dB", {{row(1, TapLevel), minus6dB}}},
        {row(1, TapLevel), "0dB", {{row(1, TapLevel), 100.0f}}},
        {row(1, TapLevel), "-inf dB", {{row(1, TapLevel), 0.0f}}},
        {inputRow, "-6 db", {{inputRow, minus6dB}}},
        {dryWetRow, "12.5%", {{dryWetRow, 12.5f}}},
        // Pan, either side.
        {row(0, TapPan), "Centre", {{row(0, TapPan), 0.0f}}},
        {row(0, TapPan), "center", {{row(0, TapPan), 0.0f}}},
        {row(0, TapPan), "50 % L", {{row(0, TapPan), -50.0f}}},
        {row(0, TapPan), "L 30", {{row(0, TapPan), -30.0f}}},
        {row(0, TapPan), "25r", {{row(0, TapPan), 25.0f}}},
        {row(0, TapPan), "-40", {{row(0, TapPan), -40.0f}}},
        // Modules by name or the unique start of one.
        {row(2, TapModule), "ring", {{row(2, TapModule), 2.0f}}},
        {row(2, TapModule), "Ring mod", {{row(2, TapModule), 2.0f}}},
        {row(2, TapModule), "comb", {{row(2, TapModule), 3.0f}}},
        {row(2, TapModule), "odd", {{row(2, TapModule), 4.0f}}},
        {row(2, TapModule), "OFF", {{row(2, TapModule), 0.0f}}},
        // Pitches: a class alone, or with its octave setting note and octave.
        {row(3, TapNote), "E", {{row(3, TapNote), 4.0f}}},
        {row(3, TapNote), "c#", {{row(3, TapNote), 1.0f}}},
        {row(3, TapNote), "Bb", {{row(3, TapNote), 10.0f}}},
        {row(3, TapNote), "C#4", {{row(3, TapNote), 1.0f}, {row(3, TapOctave), 3.0f}}},
        {row(3, TapOctave), "A4", {{row(3, TapNote), 9.0f}, {row(3, TapOctave), 3.0f}}},
        {row(3, TapOctave), "Cb4", {{row(3, TapNote), 11.0f}, {row(3, TapOctave), 2.0f}}},
        {row(3, TapOctave), "B#3", {{row(3, TapNote), 0.0f}, {row(3, TapOctave), 3.0f}}},
        {row(3, TapOctave), "6", {{row(3, TapOctave), 5.0f}}}, // the octave as A4's "4" counts
        // The ring modulator's amount in %.
        {row(1, TapAmount), "75", {{row(1, TapAmount), 75.0f}}},
    };
    ControlValues values = defaultControlValues();
    values[row(1, TapModule)] = 2.0f; // ring mod
    for (const Accepted& c : accepted) {
        const auto changes = parseControlText(c.row, c.text, values);
        ASSERT_TRUE(changes) << ControlTable[c.row].symbol << " \"" << c.text << "\"";
        ASSERT_EQ(changes->size(), c.changes.size()) << c.text;
        for (std::size_t i = 0; i < changes->size(); ++i) {
            EXPECT_EQ((*changes)[i].row, c.changes[i].row) << c.text;
            EXPECT_FLOAT_EQ((*changes)[i].value, c.changes[i].value) << c.text;
        }
    }
}

TEST(ParseControlText, ReadsACombsDecayInSecondsBackToItsAmount)
{
    ControlValues values = defaultControlValues();
    values[row(0, TapModule)] = 3.0f; // comb: Amount shows a decay
    const std::size_t amount = row(0, TapAmount);
    struct Case {
        const char* text;
        float amount;
    };
    for (const Case& c : {Case{"1.00 s", 50.0f}, Case{"1", 50.0f}, Case{"0.10 s", 0.0f}, Case{"10.0 s", 100.0f},
                          Case{"100 ms", 0.0f}, Case{"25 %", 25.0f}}) {
        const auto changes = parseControlText(amount, c.text, values);
        ASSERT_TRUE(changes) << c.text;
        EXPECT_NEAR((*changes)[0].value, c.amount, 1e-4) << c.text;
    }
    EXPECT_FALSE(parseControlText(amount, "20 s", values));
    EXPECT_FALSE(parseControlText(amount, "0 s", values));
}

TEST(ParseControlText, RefusesWhatMakesNoSenseOrLiesOutOfRange)
{
    struct Refused {
        std::size_t row;
        const char* text;
    };
    const ControlValues values = defaultControlValues();
    for (const Refused& c : std::vector<Refused>{
             {TempoRow, ""},
             {TempoRow, "   "},
             {TempoRow, "fast"},
             {TempoRow, "96 bpmx"},
             {TempoRow, "1e2"},
             {TempoRow, "nan"},
             {TempoRow, "inf"},
             {TempoRow, "39"},
             {TempoRow, "301"},
             {TempoRow, "96 %"},
             {TempoRow, "--96"},
             {row(0, TapTime), "1/7"},
             {row(0, TapTime), "2/1"}, // a feedback time, longer than any tap's
             {row(0, TapTime), "1/8 X"},
             {row(0, TapTime), "7"},
             {row(0, TapLevel), "101"},
             {row(0, TapLevel), "-1 %"},
             {row(0, TapLevel), "+1 dB"}, // above 100 %
             {row(0, TapLevel), "50 BPM"},
             {dryWetRow, "-6 dB"}, // a balance, not a level
             {row(0, TapPan), "120 L"},
             {row(0, TapPan), "-20 L"},
             {row(0, TapPan), "50 % X"},
             {row(0, TapPan), "left"},
             {row(0, TapModule), "o"}, // Off or Odd comb
             {row(0, TapModule), "2"},
             {row(0, TapModule), "combo"},
             {row(0, TapNote), "H"},
             {row(0, TapNote), "C#x"},
             {row(0, TapNote), "4"},
             {row(0, TapNote), "C10"}, // above the highest octave
             {row(0, TapNote), "C0"},  // below the lowest
             {row(0, TapNote), "C-1"},
             {row(0, TapOctave), "4.5"},
             {row(0, TapOctave), "0"},
             {row(0, TapOctave), "10"},
             {controlCount, "1"},
         })
        EXPECT_FALSE(parseControlText(c.row, c.text, values))
            << (c.row < controlCount ? ControlTable[c.row].symbol : "no control") << " \"" << c.text << "\"";
}

// Whatever a control shows, typed back, gives a value that shows the same.
TEST(ParseControlText, EveryShownValueReadsBackToItself)
{
    for (std::size_t r = 0; r < controlCount; ++r) {
        const ControlSpec& control = ControlTable[r];
        for (const float module : {0.0f, 2.0f, 3.0f}) {
            for (int step = 0; step <= 40; ++step) {
                ControlValues values = defaultControlValues();
                for (std::size_t tap = 0; tap < 4; ++tap)
                    values[row(tap, TapModule)] = module;
                const double span = control.maximum - control.minimum;
                double value = control.minimum + span * step / 40.0 + (step % 3) * 0.037 * span / 40.0;
                value = std::min<double>(value, control.maximum);
                values[r] = control.integer ? std::round(static_cast<float>(value)) : static_cast<float>(value);
                const std::string shown = controlText(r, values).value;
                const auto changes = parseControlText(r, shown, values);
                ASSERT_TRUE(changes) << control.symbol << " \"" << shown << "\"";
                ControlValues typed = values;
                for (const ValueChange& change : *changes)
                    typed[change.row] = change.value;
                EXPECT_EQ(controlText(r, typed).value, shown) << control.symbol << " " << values[r];
            }
        }
    }
}

} // namespace
} // namespace tessavane::ui

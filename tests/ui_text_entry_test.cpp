#include <gtest/gtest.h>

#include "ui/draw_overlay.h"
#include "ui/text_entry.h"

namespace tessavane::ui {
namespace {

constexpr std::size_t t1Note = tapControlRow(0, TapNote);
constexpr std::size_t t1Octave = tapControlRow(0, TapOctave);

TEST(TextEntry, OpensOnTheShownValueWhichTheFirstKeyReplaces)
{
    const ControlValues values = defaultControlValues();
    TextEntry entry;
    EXPECT_FALSE(entry.isOpen());
    entry.open(TempoRow, values);
    EXPECT_EQ(entry.row(), TempoRow);
    EXPECT_EQ(entry.text(), "120 BPM");
    EXPECT_TRUE(entry.replacing());
    entry.type("9");
    entry.type("6");
    EXPECT_EQ(entry.text(), "96");
    entry.erase();
    EXPECT_EQ(entry.text(), "9");
    entry.type("5.5");
    const auto changes = entry.commit(values);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 1u);
    EXPECT_EQ((*changes)[0].row, TempoRow);
    EXPECT_FLOAT_EQ((*changes)[0].value, 95.5f);
    EXPECT_FALSE(entry.isOpen());
}

TEST(TextEntry, ReturnOnTheUntouchedTextKeepsTheValue)
{
    ControlValues values = defaultControlValues();
    values[t1Octave] = 5.0f;
    TextEntry entry;
    entry.open(t1Octave, values);
    EXPECT_EQ(entry.text(), "A6");
    const auto changes = entry.commit(values);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes->size(), 2u);
    EXPECT_EQ((*changes)[0].row, t1Note);
    EXPECT_EQ((*changes)[0].value, 9.0f);
    EXPECT_EQ((*changes)[1].row, t1Octave);
    EXPECT_EQ((*changes)[1].value, 5.0f);
}

TEST(TextEntry, RefusesNonsenseStayingOpenUntilTheTextChanges)
{
    const ControlValues values = defaultControlValues();
    TextEntry entry;
    entry.open(TempoRow, values);
    entry.type("fast");
    EXPECT_FALSE(entry.commit(values));
    EXPECT_TRUE(entry.isOpen());
    EXPECT_TRUE(entry.refused());
    EXPECT_EQ(entry.text(), "fast");
    entry.erase();
    EXPECT_FALSE(entry.refused());
    entry.close();
    EXPECT_FALSE(entry.isOpen());
    EXPECT_FALSE(entry.commit(values)) << "a closed field sets nothing";
}

TEST(TextEntry, KeepsToOneLineOfPrintableText)
{
    const ControlValues values = defaultControlValues();
    TextEntry entry;
    entry.open(TempoRow, values);
    entry.type("1\t2\n3\x7f");
    EXPECT_EQ(entry.text(), "123");
    entry.type(std::string(100, '4'));
    EXPECT_LE(entry.text().size(), 24u);
    entry.erase();
    entry.type("\xc3\xa9"); // é, two bytes
    entry.erase();
    EXPECT_EQ(entry.text().back(), '4') << "a character is erased whole";
}

TEST(Tooltip, SaysWhatTheControlDoesAndItsExactValue)
{
    ControlValues values = defaultControlValues();
    values[TempoRow] = 95.95f;
    const std::vector<std::string> lines = tooltipLines(TempoRow, values);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Tempo");
    EXPECT_EQ(lines[1], ControlTable[TempoRow].meaning);
    EXPECT_EQ(lines[2], "Value: 95.95 BPM");
    values[t1Octave] = 2.0f;
    EXPECT_EQ(tooltipLines(t1Octave, values)[2], "Value: 2 (A3)");
}

TEST(Tooltip, StaysInsideTheWindowNearEveryEdge)
{
    const Layout layout = layoutFor(designWidth, designHeight);
    for (const auto& [x, y] : {std::pair{10.0, 10.0}, std::pair{950.0, 10.0}, std::pair{10.0, 590.0},
                               std::pair{950.0, 590.0}, std::pair{480.0, 300.0}}) {
        const Rect box = tooltipBox(layout, designWidth, designHeight, Tooltip{0, x, y}, 300.0, 120.0);
        EXPECT_GE(box.x, 0.0);
        EXPECT_GE(box.y, 0.0);
        EXPECT_LE(box.x + box.width, designWidth);
        EXPECT_LE(box.y + box.height, designHeight);
        EXPECT_FALSE(box.contains(x, y)) << "the pointer stays clear at " << x << "," << y;
    }
}

} // namespace
} // namespace tessavane::ui

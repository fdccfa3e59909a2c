#include <cmath>

#include <gtest/gtest.h>

#include "ui/drag.h"

namespace tessavane::ui {
namespace {

constexpr std::size_t t1Level = tapControlRow(0, TapLevel);
constexpr std::size_t t1Pan = tapControlRow(0, TapPan);
constexpr std::size_t t1Time = tapControlRow(0, TapTime);
constexpr std::size_t t1Module = tapControlRow(0, TapModule);
constexpr std::size_t t2Octave = tapControlRow(1, TapOctave);

TEST(ConstrainedValue, ClampsToThePortRangeAndSnapsSteppedControls)
{
    struct Case {
        std::size_t row;
        double in;
        float out;
    };
    for (const Case& c : {Case{t1Level, 120.0, 100.0f}, Case{t1Level, -3.0, 0.0f}, Case{t1Level, 42.25, 42.25f},
                          Case{TempoRow, 20.0, 40.0f}, Case{TempoRow, 301.0, 300.0f}, Case{t1Time, 2.4, 2.0f},
                          Case{t1Time, 2.6, 3.0f}, Case{t1Time, 17.2, 16.0f}, Case{FbTimeRow, 22.4, 22.0f},
                          Case{t1Module, -0.6, 0.0f}, Case{t1Level, std::nan(""), 80.0f}})
        EXPECT_EQ(constrainedValue(ControlTable[c.row], c.in), c.out) << ControlTable[c.row].symbol << " " << c.in;
}

// A press at the control's centre, a vertical drag, a release.
struct DragCase {
    std::size_t row;
    float start;
    std::vector<double> moves; // pixels up, one motion event each
    bool fine;
    float expected;
};

class Drag : public testing::TestWithParam<DragCase> {};

TEST_P(Drag, MovesTheControlByThePixelsTravelledClampedAndSnapped)
{
    const DragCase& c = GetParam();
    const Layout layout = layoutFor(designWidth, designHeight);
    ControlValues values = defaultControlValues();
    values[c.row] = c.start;
    const Rect& r = layout.controls[c.row];
    double y = r.y + r.height * 0.5;
    const double x = r.x + r.width * 0.5;
    PointerGestures gestures;
    EXPECT_FALSE(gestures.press(layout, values, x, y, 1000));
    EXPECT_EQ(gestures.activeRow(), c.row);
    for (double up : c.moves) {
        y -= up;
        if (auto change = gestures.motion(x, y, c.fine)) {
            EXPECT_EQ(change->row, c.row);
            values[c.row] = change->value;
        }
    }
    EXPECT_FALSE(gestures.release(values, x, y)) << "a drag is not a click";
    EXPECT_FALSE(gestures.activeRow());
    EXPECT_FLOAT_EQ(values[c.row], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, Drag,
    testing::Values(DragCase{t1Level, 80.0f, {20.0}, false, 90.0f},         // 100 % over 200 px
                    DragCase{t1Level, 80.0f, {-50.0}, false, 55.0f},        // down
                    DragCase{t1Level, 80.0f, {20.0}, true, 81.0f},          // fine: a tenth
                    DragCase{t1Level, 80.0f, {100.0}, false, 100.0f},       // clamped at the top
                    DragCase{t1Level, 80.0f, {100.0, -20.0}, false, 90.0f}, // turns back at once from the end
                    DragCase{t1Pan, -50.0f, {-200.0}, false, -100.0f},      // 200 % over 200 px, clamped
                    DragCase{t1Pan, -50.0f, {30.0}, false, -20.0f},
                    DragCase{TempoRow, 120.0f, {10.0}, false, 130.0f}, // a BPM a pixel, not 260 over 200 px
                    DragCase{TempoRow, 120.0f, {7.0}, true, 120.7f},   // fine: a tenth of a BPM a pixel
                    DragCase{TempoRow, 120.0f, {300.0}, false, 300.0f},
                    DragCase{t1Time, 7.0f, {12.0, 12.0, 12.0}, false, 10.0f}, // a step every 12 px
                    DragCase{t1Time, 7.0f, {17.0}, false, 8.0f},              // 1.42 steps snap to 1
                    DragCase{t1Time, 7.0f, {120.0}, true, 8.0f},              // fine: a step every 120 px
                    DragCase{t1Time, 7.0f, {400.0}, false, 16.0f},            // the longest tap time
                    DragCase{FbTimeRow, 10.0f, {400.0}, false, 22.0f}));

struct ClickCase {
    std::size_t row;
    float start;
    bool rightHalf;
    std::optional<float> expected;
};

class Click : public testing::TestWithParam<ClickCase> {};

TEST_P(Click, StepsSteppedControlsThroughTheirSteps)
{
    const ClickCase& c = GetParam();
    const Layout layout = layoutFor(designWidth, designHeight);
    ControlValues values = defaultControlValues();
    values[c.row] = c.start;
    const Rect& r = layout.controls[c.row];
    const double x = r.x + r.width * (c.rightHalf ? 0.75 : 0.25);
    const double y = r.y + r.height * 0.5;
    PointerGestures gestures;
    EXPECT_FALSE(gestures.press(layout, values, x, y, 1000));
    const std::optional<ValueChange> change = gestures.release(values, x + 1.0, y);
    ASSERT_EQ(change.has_value(), c.expected.has_value());
    if (change) {
        EXPECT_EQ(change->row, c.row);
        EXPECT_EQ(change->value, *c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, Click,
                         testing::Values(ClickCase{t1Module, 0.0f, true, 1.0f}, ClickCase{t1Module, 3.0f, false, 2.0f},
                                         ClickCase{t1Module, 4.0f, true, std::nullopt}, // already the last kind
                                         ClickCase{t1Module, 0.0f, false, std::nullopt},
                                         ClickCase{t2Octave, 3.0f, true, 4.0f},
                                         ClickCase{t1Time, 16.0f, true, std::nullopt},
                                         ClickCase{t1Level, 80.0f, true, std::nullopt})); // continuous: no step

TEST(DoubleClick, ReturnsTheControlToItsDefault)
{
    const Layout layout = layoutFor(designWidth, designHeight);
    ControlValues values = defaultControlValues();
    values[t1Level] = 12.0f;
    const Rect& r = layout.controls[t1Level];
    const double x = r.x + 10.0;
    const double y = r.y + 10.0;
    PointerGestures gestures;
    EXPECT_FALSE(gestures.press(layout, values, x, y, 5000));
    EXPECT_FALSE(gestures.release(values, x, y));
    const std::optional<ValueChange> change = gestures.press(layout, values, x, y, 5000 + 250);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->row, t1Level);
    EXPECT_EQ(change->value, 80.0f);
}

TEST(DoubleClick, NeedsBothPressesOnOneControlInTime)
{
    const Layout layout = layoutFor(designWidth, designHeight);
    const ControlValues values = defaultControlValues();
    const Rect& level = layout.controls[t1Level];
    const Rect& pan = layout.controls[t1Pan];
    PointerGestures gestures;
    EXPECT_FALSE(gestures.press(layout, values, level.x + 5, level.y + 5, 5000));
    gestures.release(values, level.x + 5, level.y + 5);
    EXPECT_FALSE(gestures.press(layout, values, level.x + 5, level.y + 5, 5000 + doubleClickMilliseconds));
    gestures.release(values, level.x + 5, level.y + 5);
    EXPECT_FALSE(gestures.press(layout, values, pan.x + 5, pan.y + 5, 5000 + doubleClickMilliseconds + 100));
}

// Presses and releases at one point of a control, `gap` milliseconds apart.
std::vector<ValueChange> clicks(PointerGestures& gestures, const Layout& layout, ControlValues& values, std::size_t row,
                                double across, int count, unsigned long gap, bool reset = false)
{
    const Rect& r = layout.controls[row];
    const double x = r.x + r.width * across;
    const double y = r.y + r.height * 0.5;
    std::vector<ValueChange> written;
    unsigned long time = 10000;
    for (int click = 0; click < count; ++click, time += gap)
        for (const std::optional<ValueChange>& change :
             {gestures.press(layout, values, x, y, time, reset), gestures.release(values, x, y)})
            if (change) {
                values[change->row] = change->value;
                written.push_back(*change);
            }
    return written;
}

TEST(RapidClicks, OnAnArrowStepOnceEachHoweverFast)
{
    const Layout layout = layoutFor(designWidth, designHeight);
    struct Case {
        std::size_t row;
        float start;
        double across;
        int count;
        unsigned long gap;
        std::vector<float> steps;
    };
    for (const Case& c : {Case{t1Time, 7.0f, 0.9, 2, 50, {8.0f, 9.0f}},
                          Case{t1Time, 7.0f, 0.9, 5, 1, {8.0f, 9.0f, 10.0f, 11.0f, 12.0f}},
                          Case{t1Module, 4.0f, 0.1, 3, 100, {3.0f, 2.0f, 1.0f}},
                          Case{FbTimeRow, 21.0f, 0.8, 3, 30, {22.0f}}, // stops at the last step
                          Case{t2Octave, 3.0f, 0.7, 2, 600, {4.0f, 5.0f}}}) {
        ControlValues values = defaultControlValues();
        values[c.row] = c.start;
        PointerGestures gestures;
        const std::vector<ValueChange> written = clicks(gestures, layout, values, c.row, c.across, c.count, c.gap);
        ASSERT_EQ(written.size(), c.steps.size()) << ControlTable[c.row].symbol << " x" << c.count;
        for (std::size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(written[i].row, c.row);
            EXPECT_EQ(written[i].value, c.steps[i]);
        }
    }
}

TEST(ResetToDefault, NeedsAGestureStepsCannotMakeAndWritesOnlyTheDefault)
{
    const Layout layout = layoutFor(designWidth, designHeight);
    struct Case {
        std::size_t row;
        double across;
        int count;
        unsigned long gap;
        bool reset;
        std::vector<float> written;
    };
    for (const Case& c : {Case{t1Time, 0.5, 2, 200, false, {7.0f}},                 // double click on the value
                          Case{t1Time, 0.5, 1, 0, false, {}},                       // one click on the value: nothing
                          Case{t1Time, 0.5, 2, doubleClickMilliseconds, false, {}}, // too slow
                          Case{t1Time, 0.9, 1, 0, true, {7.0f}},                    // Control-click on an arrow
                          Case{t1Level, 0.3, 1, 0, true, {80.0f}},                  // Control-click, continuous
                          Case{t1Level, 0.3, 2, 150, false, {80.0f}}}) {            // double click, continuous
        ControlValues values = defaultControlValues();
        values[c.row] = c.row == t1Time ? 12.0f : 30.0f;
        PointerGestures gestures;
        const std::vector<ValueChange> written =
            clicks(gestures, layout, values, c.row, c.across, c.count, c.gap, c.reset);
        ASSERT_EQ(written.size(), c.written.size()) << ControlTable[c.row].symbol << " at " << c.across;
        for (std::size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ(written[i].value, c.written[i]);
    }
}

// A drag is never taken for a reset: not with the reset modifier held, and
// not when a press comes soon after it.
TEST(ResetToDefault, ADragIsNeverAReset)
{
    const Layout layout = layoutFor(designWidth, designHeight);
    struct Case {
        std::size_t row;
        bool reset;
        bool fine;
        float dragged;
    };
    for (const Case& c : {Case{t1Level, true, true, 81.0f}, Case{TempoRow, false, false, 140.0f}}) {
        ControlValues values = defaultControlValues();
        const Rect& r = layout.controls[c.row];
        const double x = r.x + r.width * 0.5;
        const double y = r.y + r.height * 0.5;
        PointerGestures gestures;
        EXPECT_FALSE(gestures.press(layout, values, x, y, 1000, c.reset));
        const std::optional<ValueChange> change = gestures.motion(x, y - 20.0, c.fine);
        ASSERT_TRUE(change);
        EXPECT_FLOAT_EQ(change->value, c.dragged);
        values[c.row] = change->value;
        EXPECT_FALSE(gestures.release(values, x, y - 20.0)) << "moved: no reset";
        EXPECT_FALSE(gestures.press(layout, values, x, y, 1000 + 150)) << "no double click";
        EXPECT_EQ(gestures.activeRow(), c.row);
    }
}

TEST(Drag, TempoMovesInWholeBeatsPerMinuteOrTenthsAndStoresWhatItShows)
{
    const Layout layout = layoutFor(designWidth, designHeight);
    const Rect& r = layout.controls[TempoRow];
    for (const bool fine : {false, true}) {
        ControlValues values = defaultControlValues();
        values[TempoRow] = 120.04f; // a host's value off the grid
        const double x = r.x + r.width * 0.5;
        double y = r.y + r.height * 0.5;
        PointerGestures gestures;
        gestures.press(layout, values, x, y, 1000);
        for (int move = 0; move < 40; ++move) {
            y -= 1.0 + (move % 3);
            if (const std::optional<ValueChange> change = gestures.motion(x, y, fine)) {
                const double grid = fine ? fineResolution : coarseResolution;
                const double onGrid = std::round(change->value / grid) * grid;
                EXPECT_NEAR(change->value, onGrid, 1e-4) << (fine ? "fine " : "") << change->value;
                values[TempoRow] = change->value;
            }
        }
        EXPECT_GT(values[TempoRow], 120.04f);
    }
}

TEST(Wheel, MovesByAShareOfTheRangeOrAStep)
{
    struct Case {
        std::size_t row;
        float start;
        int notches;
        bool fine;
        std::optional<float> expected;
    };
    const Layout layout = layoutFor(designWidth, designHeight);
    for (const Case& c :
         {Case{t1Level, 50.0f, 1, false, 51.0f}, Case{t1Level, 50.0f, -1, true, 49.9f},
          Case{TempoRow, 120.0f, 1, false, 122.6f}, Case{t1Pan, 0.0f, -1, false, -2.0f},
          Case{t1Time, 7.0f, 1, false, 8.0f}, Case{t1Time, 7.0f, -1, true, 6.0f},
          Case{t1Level, 100.0f, 1, false, std::nullopt}, Case{t1Module, 0.0f, -1, false, std::nullopt}}) {
        ControlValues values = defaultControlValues();
        values[c.row] = c.start;
        const Rect& r = layout.controls[c.row];
        PointerGestures gestures;
        const std::optional<ValueChange> change =
            gestures.wheel(layout, values, r.x + 1.0, r.y + 1.0, c.notches, c.fine);
        ASSERT_EQ(change.has_value(), c.expected.has_value()) << ControlTable[c.row].symbol;
        if (change) {
            EXPECT_FLOAT_EQ(change->value, *c.expected) << ControlTable[c.row].symbol;
        }
    }
}

TEST(Pointer, PressesAwayFromTheControlsChangeNothing)
{
    const Layout layout = layoutFor(designWidth, designHeight);
    const ControlValues values = defaultControlValues();
    PointerGestures gestures;
    const Rect& t = layout.timeline;
    EXPECT_FALSE(gestures.press(layout, values, t.x + 50, t.y + 50, 1000));
    EXPECT_FALSE(gestures.motion(t.x + 50, t.y - 100, false));
    EXPECT_FALSE(gestures.release(values, t.x + 50, t.y - 100));
    EXPECT_FALSE(gestures.wheel(layout, values, t.x + 50, t.y + 50, 1, false));
}

} // namespace
} // namespace tessavane::ui

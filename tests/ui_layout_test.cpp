#include <cmath>

#include <gtest/gtest.h>

#include "ui/layout.h"

namespace tessavane::ui {
namespace {

bool overlap(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool inside(const Rect& r, double width, double height)
{
    return r.x >= 0.0 && r.y >= 0.0 && r.x + r.width <= width && r.y + r.height <= height;
}

struct WindowSize {
    double width;
    double height;
};

class LayoutAtSize : public testing::TestWithParam<WindowSize> {};

TEST_P(LayoutAtSize, EveryControlIsInsideTheWindowAndClearOfEverythingElse)
{
    const auto [width, height] = GetParam();
    const Layout layout = layoutFor(width, height);
    ASSERT_GT(layout.scale, 0.0);
    for (std::size_t row = 0; row < controlCount; ++row) {
        const Rect& control = layout.controls[row];
        SCOPED_TRACE(ControlTable[row].symbol);
        EXPECT_GT(control.width, 0.0);
        EXPECT_GT(control.height, 0.0);
        EXPECT_TRUE(inside(control, width, height));
        for (std::size_t other = row + 1; other < controlCount; ++other)
            EXPECT_FALSE(overlap(control, layout.controls[other])) << ControlTable[other].symbol;
        EXPECT_FALSE(overlap(control, layout.timeline));
        EXPECT_FALSE(overlap(control, layout.title));
        EXPECT_FALSE(overlap(control, layout.globalLabel));
        for (const Rect& label : layout.tapLabels)
            EXPECT_FALSE(overlap(control, label));
    }
    EXPECT_TRUE(inside(layout.timeline, width, height));
    EXPECT_FALSE(overlap(layout.timeline, layout.title));
}

TEST_P(LayoutAtSize, APressOnEachControlSelectsThatControl)
{
    const auto [width, height] = GetParam();
    const Layout layout = layoutFor(width, height);
    for (std::size_t row = 0; row < controlCount; ++row) {
        const Rect& r = layout.controls[row];
        EXPECT_EQ(controlAt(layout, r.x + r.width * 0.5, r.y + r.height * 0.5), row) << ControlTable[row].symbol;
        EXPECT_EQ(controlAt(layout, r.x, r.y), row) << "top left corner of " << ControlTable[row].symbol;
    }
}

// A control's rectangle holds its left and top edges, not its right and
// bottom ones: those belong to whatever lies beyond, so a press just there
// never selects the control, while one a hair inside still does.
TEST_P(LayoutAtSize, ThePixelsJustPastAControlAreNotThatControl)
{
    const auto [width, height] = GetParam();
    const Layout layout = layoutFor(width, height);
    for (std::size_t row = 0; row < controlCount; ++row) {
        const Rect& r = layout.controls[row];
        SCOPED_TRACE(ControlTable[row].symbol);
        const double right = r.x + r.width;
        const double bottom = r.y + r.height;
        const double middleX = r.x + r.width * 0.5;
        const double middleY = r.y + r.height * 0.5;
        EXPECT_NE(controlAt(layout, right, middleY), row) << "right edge";
        EXPECT_NE(controlAt(layout, middleX, bottom), row) << "bottom edge";
        EXPECT_NE(controlAt(layout, std::nextafter(r.x, -1.0), middleY), row) << "left of the left edge";
        EXPECT_NE(controlAt(layout, middleX, std::nextafter(r.y, -1.0)), row) << "above the top edge";
        EXPECT_EQ(controlAt(layout, std::nextafter(right, r.x), std::nextafter(bottom, r.y)), row)
            << "bottom right corner, inside";
    }
}

TEST_P(LayoutAtSize, PressesOutsideTheControlsSelectNothing)
{
    const auto [width, height] = GetParam();
    const Layout layout = layoutFor(width, height);
    const Rect& t = layout.timeline;
    EXPECT_FALSE(controlAt(layout, t.x + t.width * 0.5, t.y + t.height * 0.5));
    EXPECT_FALSE(controlAt(layout, 0.0, 0.0));
    EXPECT_FALSE(controlAt(layout, width - 0.5, height - 0.5));
    // Between the first two columns of the globals row.
    const Rect& input = layout.controls[0];
    EXPECT_FALSE(controlAt(layout, input.x + input.width + 0.5 * layout.scale, input.y + 1.0));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LayoutAtSize,
                         testing::Values(WindowSize{100, 100}, WindowSize{960, 600}, WindowSize{4000, 3000},
                                         WindowSize{1920, 400}, WindowSize{300, 1200}, WindowSize{1441, 901}));

TEST(Layout, FillsTheSmallerDimensionAndCentresTheOther)
{
    const Layout wide = layoutFor(designWidth * 3.0, designHeight);
    EXPECT_DOUBLE_EQ(wide.scale, 1.0);
    EXPECT_DOUBLE_EQ(wide.timeline.x, designWidth + 16.0);
    const Layout big = layoutFor(4000, 3000);
    EXPECT_DOUBLE_EQ(big.scale, 4000.0 / designWidth);
    EXPECT_NEAR(big.controls[0].width, 99.0 * big.scale, 1e-9);
}

} // namespace
} // namespace tessavane::ui

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "ui/layout.h"
#include "ui/window_size.h"

namespace tessavane::ui {
namespace {

TEST(WindowSize, FollowsTheHostsScaleWithinTheWorkArea)
{
    struct Case {
        double scale;
        int areaWidth;
        int areaHeight;
        int width;
        int height;
    };
    for (const Case& c : {
             Case{1.0, 1920, 1160, 960, 600},   // room enough
             Case{1.5, 1920, 1160, 1440, 900},  // room enough
             Case{2.0, 1920, 1200, 1728, 1080}, // 200 % on a 1200-pixel screen
             Case{2.0, 1920, 1160, 1670, 1044}, Case{2.0, 3840, 2160, 1920, 1200},
             Case{2.0, 1600, 1200, 1440, 900}, // the width is short
             Case{0.5, 1920, 1160, 480, 300},  // a host's own small scale stands
             Case{1.0, 100, 60, 86, 54},       // a tiny screen
         }) {
        const WindowSize size = windowSizeFor(c.scale, c.areaWidth, c.areaHeight);
        EXPECT_EQ(size.width, c.width) << c.scale << " in " << c.areaWidth << "x" << c.areaHeight;
        EXPECT_EQ(size.height, c.height) << c.scale << " in " << c.areaWidth << "x" << c.areaHeight;
        // The host's frame and toolbar still fit around it.
        EXPECT_LE(size.width, c.areaWidth * workAreaShare + 0.5);
        EXPECT_LE(size.height, c.areaHeight * workAreaShare + 0.5);
        EXPECT_LE(size.minimumWidth, std::max(size.width, 864));
    }
}

TEST(WindowSize, TheMinimumKeepsCaptionsReadable)
{
    const WindowSize size = windowSizeFor(1.0, 1920, 1160);
    EXPECT_EQ(size.minimumWidth, 864);
    EXPECT_EQ(size.minimumHeight, 540);
    // The smallest caption is drawn 10 design units high.
    EXPECT_GE(10.0 * layoutFor(size.minimumWidth, size.minimumHeight).scale, 9.0);
    // Only a screen too small for it shrinks the minimum, with the size.
    const WindowSize tiny = windowSizeFor(1.0, 800, 500);
    EXPECT_LE(tiny.minimumWidth, tiny.width);
    EXPECT_LE(tiny.minimumHeight, tiny.height);
}

TEST(WindowSize, OddScaleFactorsFallBackOrAreBounded)
{
    struct Case {
        double scale;
        int width;
    };
    for (const Case& c :
         {Case{std::nan(""), 960}, Case{INFINITY, 960}, Case{0.0, 480}, Case{-2.0, 480}, Case{100.0, 3840}})
        EXPECT_EQ(windowSizeFor(c.scale, 10000, 10000).width, c.width) << c.scale;
}

} // namespace
} // namespace tessavane::ui

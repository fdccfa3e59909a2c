#pragma once

#include <cstdint>

#include "ui/layout.h"

namespace tessavane::ui {

// The host's own frame, title bar and toolbar go around the window, so it
// asks for no more than this share of the screen's work area.
inline constexpr double workAreaShare = 0.9;

struct WindowSize {
    int width;
    int height;
    int minimumWidth;
    int minimumHeight;
};

// The size to ask for at a host's scale factor, and the least the window
// works at, both fitted to a work area of the given size in pixels. Hosts
// take the first size asked for as the window's minimum, so a size larger
// than the screen would cut the window off for good.
WindowSize windowSizeFor(double scaleFactor, int workAreaWidth, int workAreaHeight);

// The sizes a host may give the embedded window, as its resize hints tell
// the host: any size of the design's proportions (960:600, that is 8:5)
// from the least the window works at upwards.
inline constexpr std::uint32_t aspectWidth = 8;
inline constexpr std::uint32_t aspectHeight = 5;
static_assert(designWidth * aspectHeight == designHeight * aspectWidth, "the design is 8:5");

struct PixelSize {
    std::uint32_t width;
    std::uint32_t height;
};

// The largest such size inside the one asked for, or the least one when
// that is smaller: the least is the window's minimum scale, rounded up to
// whole 8:5 steps.
PixelSize adjustedWindowSize(std::uint32_t width, std::uint32_t height);

} // namespace tessavane::ui

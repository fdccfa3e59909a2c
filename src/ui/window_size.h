#pragma once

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

} // namespace tessavane::ui

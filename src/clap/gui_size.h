#pragma once

// The sizes the embedded window takes, as its resize hints tell the host:
// any size of the design's proportions (960:600, that is 8:5) from the
// least the window works at upwards. adjust_size answers with the largest
// such size inside the one asked for, or the least one when that is smaller.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/layout.h"

namespace tessavane::clap {

struct GuiSize {
    std::uint32_t width;
    std::uint32_t height;
};

inline constexpr std::uint32_t aspectWidth = 8;
inline constexpr std::uint32_t aspectHeight = 5;
static_assert(ui::designWidth * aspectHeight == ui::designHeight * aspectWidth, "the design is 8:5");

// The least size: the window's minimum scale, rounded up to whole 8:5 steps.
inline std::uint32_t leastAspectSteps()
{
    return static_cast<std::uint32_t>(std::ceil(ui::designWidth * ui::minimumScale / aspectWidth));
}

inline GuiSize adjustedGuiSize(std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t steps = std::max(std::min(width / aspectWidth, height / aspectHeight), leastAspectSteps());
    return {steps * aspectWidth, steps * aspectHeight};
}

} // namespace tessavane::clap

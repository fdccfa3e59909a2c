#include "ui/window_size.h"

#include <algorithm>
#include <cmath>

#include "ui/layout.h"

namespace tessavane::ui {
namespace {

int scaled(double length, double scale)
{
    return static_cast<int>(std::lround(length * scale));
}

} // namespace

WindowSize windowSizeFor(double scaleFactor, int workAreaWidth, int workAreaHeight)
{
    const double fitting = workAreaShare * std::min(workAreaWidth / designWidth, workAreaHeight / designHeight);
    const double wanted = std::isfinite(scaleFactor) ? std::clamp(scaleFactor, 0.5, 4.0) : 1.0;
    const double scale = std::min(wanted, fitting);
    const double smallest = std::min(minimumScale, fitting);
    return {scaled(designWidth, scale), scaled(designHeight, scale), scaled(designWidth, smallest),
            scaled(designHeight, smallest)};
}

PixelSize adjustedWindowSize(std::uint32_t width, std::uint32_t height)
{
    const auto leastSteps = static_cast<std::uint32_t>(std::ceil(designWidth * minimumScale / aspectWidth));
    const std::uint32_t steps = std::max(std::min(width / aspectWidth, height / aspectHeight), leastSteps);
    return {steps * aspectWidth, steps * aspectHeight};
}

} // namespace tessavane::ui

/*
 * Turns a window size into pixel rectangles and finds the control under a point. Positions are
 * worked out in design units, and placed then scales and shifts each one. Controls are stored
 * globals first, then tap by tap, and controlAt returns an index into that same order.
 */
#include "ui/layout.h"

#include <algorithm>

namespace tessavane::ui {
namespace {

// The design: a title bar, the timeline, the globals row and one row per
// tap, every control column 99 units wide on a 105-unit pitch.
constexpr double margin = 16.0;
constexpr double labelWidth = 84.0;
constexpr double columnPitch = 105.0;
constexpr double controlWidth = 99.0;
constexpr double rowHeight = 56.0;
constexpr double globalsTop = 276.0;
constexpr double firstTapTop = 346.0;
constexpr double tapRowSpacing = 62.0;

Rect placed(double scale, double originX, double originY, Rect design)
{
    return {originX + design.x * scale, originY + design.y * scale, design.width * scale, design.height * scale};
}

} // namespace

Layout layoutFor(double width, double height)
{
    // The smaller ratio makes the whole design fit, and the origins split the leftover space
    // evenly: 1200 by 600 gives scale 1 and originX 120. A negative size gives scale 0.
    const double scale = std::max(0.0, std::min(width / designWidth, height / designHeight));
    const double originX = (width - designWidth * scale) * 0.5;
    const double originY = (height - designHeight * scale) * 0.5;
    const auto place = [&](Rect design) { return placed(scale, originX, originY, design); };

    Layout layout{};
    layout.scale = scale;
    layout.title = place({margin, 6.0, designWidth - 2.0 * margin, 32.0});
    layout.timeline = place({margin, 44.0, designWidth - 2.0 * margin, 220.0});
    layout.globalLabel = place({margin, globalsTop, labelWidth - 6.0, rowHeight});
    const double firstColumn = margin + labelWidth;
    for (std::size_t row = 0; row < firstTapRow; ++row)
        layout.controls[row] =
            place({firstColumn + static_cast<double>(row) * columnPitch, globalsTop, controlWidth, rowHeight});
    for (std::size_t tap = 0; tap < layout.tapLabels.size(); ++tap) {
        const double top = firstTapTop + static_cast<double>(tap) * tapRowSpacing;
        layout.tapLabels[tap] = place({margin, top, labelWidth - 6.0, rowHeight});
        // Each tap owns a run of controlsPerTap entries, so column 2 of tap 1 lands at firstTapRow
        // + controlsPerTap + 2.
        for (std::size_t column = 0; column < controlsPerTap; ++column)
            layout.controls[firstTapRow + tap * controlsPerTap + column] =
                place({firstColumn + static_cast<double>(column) * columnPitch, top, controlWidth, rowHeight});
    }
    return layout;
}

std::optional<std::size_t> controlAt(const Layout& layout, double x, double y)
{
    // Points in the gaps between controls match nothing, as do all points at scale 0, where the
    // rectangles have no area.
    for (std::size_t row = 0; row < layout.controls.size(); ++row)
        if (layout.controls[row].contains(x, y))
            return row;
    return std::nullopt;
}

} // namespace tessavane::ui

/*
 * Paints the typed-entry field and the tooltip over controls that are already drawn. The field
 * goes first, so a tooltip that overlaps it ends up on top. The field covers its control's
 * rectangle, while the tooltip must be wrapped before it can be placed, because its line count
 * sets the height given to tooltipBox. Text is measured in whichever font the cairo context has
 * selected, so choosing the font has to come before measuring or wrapping.
 */
#include "ui/draw_overlay.h"

#include <algorithm>
#include <cmath>

#include "ui/painting.h"
#include "words/value_text.h"

namespace tessavane::ui {
namespace {

constexpr Colour fieldFace{0.05, 0.055, 0.07};
constexpr Colour fieldEdge{0.55, 0.62, 0.78};
constexpr Colour refusedEdge{0.95, 0.30, 0.30};
constexpr Colour fieldText{0.91, 0.92, 0.94};
constexpr Colour chosenText{0.25, 0.32, 0.50};
// The tooltip lets a trace of what it covers show through.
constexpr Colour tipFace{0.96, 0.95, 0.88};
constexpr double tipFaceAlpha = 0.97;
constexpr Colour tipText{0.10, 0.10, 0.12};

// The tooltip's measures, in design units.
constexpr double tipWidth = 300.0;
constexpr double tipFont = 11.0;
constexpr double tipLine = 15.0;
constexpr double tipPadding = 7.0;

// Words laid into lines no wider than `width` in the current font.
std::vector<std::string> wrapped(cairo_t* cr, const std::string& text, double width)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        const std::string longer = line.empty() ? word : line + " " + word;
        // The empty check lets a word wider than the limit take a line by itself instead of
        // pushing a blank line before it.
        if (!line.empty() && advance(cr, longer) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
        // Steps over the space; after the last word this passes text.size() and ends the loop.
        start = end + 1;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void drawField(cairo_t* cr, const Layout& layout, const TextEntry& entry)
{
    const double s = layout.scale;
    // The row is dereferenced unchecked, so this relies on drawOverlay calling it only while the
    // entry is open.
    const Rect& r = layout.controls[*entry.row()];
    setColour(cr, fieldFace);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
    setColour(cr, entry.refused() ? refusedEdge : fieldEdge);
    cairo_set_line_width(cr, (entry.refused() ? 2.0 : 1.0) * s);
    // Cairo centres a stroke on its path, so the half-unit inset keeps the normal edge inside the
    // control; the doubled refused edge reaches half a unit beyond it.
    cairo_rectangle(cr, r.x + 0.5 * s, r.y + 0.5 * s, r.width - s, r.height - s);
    cairo_stroke(cr);

    const double inset = 8.0 * s;
    selectFont(cr, 10.0 * s, false);
    setColour(cr, entry.refused() ? refusedEdge : fieldEdge);
    cairo_move_to(cr, r.x + inset, r.y + 16.0 * s);
    cairo_show_text(cr, entry.refused() ? "\u2715 not a value here" : "type a value, \u23ce");

    // The text, scrolled so its end and the caret stay in the field.
    selectFont(cr, 14.0 * s, true);
    const double textWidth = advance(cr, entry.text());
    const double room = r.width - 2.0 * inset;
    // Text that fits stays at the inset. At scale 1 a 99-wide control has 83 of room, so text 100
    // wide shifts left by 100 + 3 - 83 = 20, which leaves the caret inside the right inset.
    const double left = r.x + inset - std::max(0.0, textWidth + 3.0 * s - room);
    const double baseline = r.y + 38.0 * s;
    cairo_save(cr);
    // The clip is one unit wider on each side than the room, so the highlight's margin is not cut
    // off; the restore below lifts it.
    cairo_rectangle(cr, r.x + inset - s, r.y, room + 2.0 * s, r.height);
    cairo_clip(cr);
    // Text about to be replaced gets a highlight in place of the caret.
    if (entry.replacing() && !entry.text().empty()) {
        setColour(cr, chosenText);
        cairo_rectangle(cr, left - s, baseline - 13.0 * s, textWidth + 2.0 * s, 17.0 * s);
        cairo_fill(cr);
    }
    setColour(cr, fieldText);
    cairo_move_to(cr, left, baseline);
    cairo_show_text(cr, entry.text().c_str());
    if (!entry.replacing()) {
        cairo_set_line_width(cr, 1.0 * s);
        cairo_move_to(cr, left + textWidth + 1.5 * s, baseline - 13.0 * s);
        cairo_line_to(cr, left + textWidth + 1.5 * s, baseline + 3.0 * s);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void drawTooltip(cairo_t* cr, const Layout& layout, const ControlValues& values, const Tooltip& tip, double windowWidth,
                 double windowHeight)
{
    // Tooltips stay readable in a window shrunk below its design size.
    const double s = std::max(layout.scale, 1.0);
    // Wrapping measures in the current font, so this has to precede the loop.
    selectFont(cr, tipFont * s, false);
    std::vector<std::string> lines;
    for (const std::string& line : tooltipLines(tip.row, values))
        for (std::string& part : wrapped(cr, line, (tipWidth - 2.0 * tipPadding) * s))
            lines.push_back(std::move(part));
    const double height = (2.0 * tipPadding + tipLine * static_cast<double>(lines.size())) * s;
    const Rect box = tooltipBox(layout, windowWidth, windowHeight, tip, tipWidth * s, height);
    setColour(cr, tipFace, tipFaceAlpha);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_fill(cr);
    setColour(cr, tipText);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        selectFont(cr, tipFont * s, i == 0);
        // Cairo places text by its baseline, set 0.8 of a line down: the first sits 7 + 15 * 0.8 =
        // 19 design units below the box top, the next at 34.
        cairo_move_to(cr, box.x + tipPadding * s, box.y + (tipPadding + tipLine * (static_cast<double>(i) + 0.8)) * s);
        cairo_show_text(cr, lines[i].c_str());
    }
}

} // namespace

std::vector<std::string> tooltipLines(std::size_t row, const ControlValues& values)
{
    const ControlSpec& control = ControlTable[row];
    return {control.name, control.meaning, "Value: " + exactValueText(row, values)};
}

Rect tooltipBox(const Layout& layout, double windowWidth, double windowHeight, const Tooltip& tip, double boxWidth,
                double boxHeight)
{
    // Uses the same lower limit on scale as drawTooltip, so the gap matches the text size.
    const double offset = 16.0 * std::max(layout.scale, 1.0);
    double x = tip.x + offset;
    double y = tip.y + offset;
    if (x + boxWidth > windowWidth)
        x = windowWidth - boxWidth;
    if (y + boxHeight > windowHeight)
        y = tip.y - offset - boxHeight; // above the pointer instead
    // Clamping last keeps the top left corner in view when the box is larger than the window or
    // there is no space above the pointer.
    return {std::max(0.0, x), std::max(0.0, y), boxWidth, boxHeight};
}

void drawOverlay(cairo_t* cr, const Layout& layout, const ControlValues& values, const TextEntry& entry,
                 std::optional<Tooltip> tooltip, double windowWidth, double windowHeight)
{
    cairo_save(cr);
    if (entry.isOpen())
        drawField(cr, layout, entry);
    if (tooltip)
        drawTooltip(cr, layout, values, *tooltip, windowWidth, windowHeight);
    cairo_restore(cr);
}

} // namespace tessavane::ui

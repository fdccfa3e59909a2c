/*
 * Measures lines of text and draws them on a cairo context. measuredText settles size and box
 * without drawing, so a caller can still move the box before paint puts the letters there. The
 * context holds one current font, so measuring and drawing both select theirs first.
 */
#include "ui/painting.h"

#include <algorithm>

namespace tessavane::ui {
namespace {

// A text box runs from the capitals' top to the descenders' bottom.
constexpr double ascentShare = 0.8;
constexpr double boxShare = 1.05;

} // namespace

void setColour(cairo_t* cr, Colour colour, double alpha)
{
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, alpha);
}

void selectFont(cairo_t* cr, double size, bool bold)
{
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double advance(cairo_t* cr, const std::string& s)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s.c_str(), &extents);
    return extents.x_advance;
}

TextItem measuredText(cairo_t* cr, std::string s, double x, double y, double size, Align align, double maxWidth,
                      bool bold, Colour colour, double alpha)
{
    selectFont(cr, std::max(size, 0.0), bold);
    double width = advance(cr, s);
    // A text 120 pixels wide at size 10 with room for 60 is set at size 5. It is measured again
    // because letter widths need not scale exactly.
    if (width > maxWidth && width > 0.0) {
        size *= std::max(maxWidth, 0.0) / width;
        selectFont(cr, size, bold);
        width = advance(cr, s);
    }
    double left = x;
    if (align == Align::Centre)
        left = x - width * 0.5;
    else if (align == Align::Right)
        left = x - width;
    return {std::move(s), {left, y - ascentShare * size, width, boxShare * size}, size, bold, colour, alpha};
}

void paint(cairo_t* cr, const TextItem& item)
{
    setColour(cr, item.colour, item.alpha);
    paintInSource(cr, item);
}

void paintInSource(cairo_t* cr, const TextItem& item)
{
    // measuredText shrinks a text to size 0 when it has no room.
    if (item.size <= 0.0)
        return;
    selectFont(cr, item.size, item.bold);
    cairo_move_to(cr, item.box.x, item.baseline());
    cairo_show_text(cr, item.text.c_str());
}

double TextItem::baseline() const
{
    // Derived from the box, so moving the box moves the letters with it.
    return box.y + ascentShare * size;
}

} // namespace tessavane::ui

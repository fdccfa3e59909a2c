#pragma once

#include <string>

#include <cairo.h>

#include "ui/colours.h"
#include "ui/layout.h"

namespace tessavane::ui {

void setColour(cairo_t* cr, Colour colour, double alpha = 1.0);

// The window's one typeface, at `size` pixels, regular or bold.
void selectFont(cairo_t* cr, double size, bool bold);

// How far `s` moves the pen in the current font.
double advance(cairo_t* cr, const std::string& s);

// The smallest text, in design units, and the room kept around labels so
// that neighbours never touch.
inline constexpr double labelSize = 10.0;
inline constexpr double labelGap = 3.0;

// One line of text as it is drawn: `box` is where its letters fall, from
// the top of the capitals to the bottom of the descenders.
struct TextItem {
    std::string text;
    Rect box;
    double size; // font size in pixels
    bool bold;
    Colour colour;
    double alpha;

    double baseline() const;
};

enum class Align { Left, Centre, Right };

// Text with its baseline at y and its anchor x on its left, centre or
// right, shrunk to fit `maxWidth` if needed.
TextItem measuredText(cairo_t* cr, std::string s, double x, double y, double size, Align align, double maxWidth,
                      bool bold, Colour colour, double alpha = 1.0);

void paint(cairo_t* cr, const TextItem& item);

// The text in whatever source the context has, ignoring its own colour.
void paintInSource(cairo_t* cr, const TextItem& item);

} // namespace tessavane::ui

#pragma once

// What the window checks ask of the X server about the windows a host
// embeds: how many children a window has, the first of them (the plug-in's
// window in a host's container), and where a control of it lies on the
// screen, for XTest's pointer.

#include <cstddef>
#include <utility>

#include "ui/layout.h"

#include <X11/Xlib.h>

namespace tessavane {

inline std::size_t childCount(Display* display, Window window)
{
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    if (children != nullptr)
        XFree(children);
    return count;
}

inline Window firstChild(Display* display, Window window)
{
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    const Window child = count > 0 ? children[0] : 0;
    if (children != nullptr)
        XFree(children);
    return child;
}

// The layout at the size `window` has.
inline ui::Layout layoutOf(Display* display, Window window)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    return ui::layoutFor(attributes.width, attributes.height);
}

// The centre of control `row` in `window`, in screen coordinates.
inline std::pair<int, int> controlOnScreen(Display* display, Window window, std::size_t row)
{
    const ui::Rect r = layoutOf(display, window).controls[row];
    int x, y;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), static_cast<int>(r.x + r.width / 2),
                          static_cast<int>(r.y + r.height / 2), &x, &y, &child);
    return {x, y};
}

} // namespace tessavane

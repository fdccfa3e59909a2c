#pragma once

// What the window checks ask of the X server about the windows a host
// embeds: how many children a window has, the first of them (the plug-in's
// window in a host's container), and where a control of it lies on the
// screen, for XTest's pointer. Also the host's container itself, and the
// count of open descriptors a window must not leave behind.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "ui/layout.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tessavane {

// The descriptors the process holds open: a window closed gives back all it
// took, the display connection's included.
inline std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A host's editor frame: a mapped top-level window with room for the
// editor at its default size and above, for the plug-in's window to embed in.
inline Window hostContainer(Display* display)
{
    const Window container = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 800, 0, 0, 0);
    XMapWindow(display, container);
    XSync(display, False);
    return container;
}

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

// The pixels of `window` inside `area`, row by row; nothing when the server
// cannot give them.
inline std::optional<std::vector<unsigned long>> pixelsOf(Display* display, Window window, const ui::Rect& area)
{
    const int width = static_cast<int>(area.width);
    const int height = static_cast<int>(area.height);
    XImage* image = XGetImage(display, window, static_cast<int>(area.x), static_cast<int>(area.y),
                              static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    std::vector<unsigned long> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

// The words of a window's _XEMBED_INFO: the protocol version and whether it
// wants to be mapped; none when it carries no such property.
inline std::vector<long> xembedInfo(Display* display, Window window)
{
    const Atom atom = XInternAtom(display, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, atom, 0, 2, False, atom, &type, &format, &count, &after, &data);
    std::vector<long> words;
    if (data != nullptr && format == 32)
        words.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data != nullptr)
        XFree(data);
    return words;
}

inline std::size_t differingPixels(const std::vector<unsigned long>& one, const std::vector<unsigned long>& other)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::min(one.size(), other.size()); ++i)
        count += one[i] != other[i] ? 1 : 0;
    return count;
}

} // namespace tessavane

#include "ui/x11_window.h"

#include <algorithm>
#include <cmath>

#include <X11/Xutil.h>
#include <cairo-xlib.h>

#include "ui/draw.h"

namespace tessavane::ui {
namespace {

constexpr long eventMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
// The window's background before the first frame: the drawing's own.
constexpr unsigned long backgroundPixel = 0x16181d;

// Xlib's default reaction to an error reply ends the process: the host's.
// Where an error can come from the host's side (a wrong parent id, a parent
// destroyed before the window is cleaned up), the calls run inside a trap
// that records errors instead. The handler is the process's, so the trap is
// set only for those calls and their round trip.
thread_local int lastXError = Success;
int recordXError(Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display_) : display(display_), previous(XSetErrorHandler(recordXError))
    {
        // Errors still due for requests sent before are this window's too.
        settle();
        lastXError = Success;
    }
    ~XErrorTrap() { XSetErrorHandler(previous); }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the server has answered everything sent so far, so that
    // any error it reports lands in the trap.
    void settle() { XSync(display, False); }

    bool failed()
    {
        settle();
        return lastXError != Success;
    }

private:
    Display* display;
    int (*previous)(Display*, XErrorEvent*);
};

bool windowExists(Display* display, Window window)
{
    XErrorTrap trap(display);
    XWindowAttributes attributes;
    const Status found = XGetWindowAttributes(display, window, &attributes);
    return !trap.failed() && found != 0;
}

bool fineModifier(unsigned int state)
{
    return (state & (ShiftMask | ControlMask)) != 0;
}

} // namespace

std::unique_ptr<X11Window> X11Window::open(std::optional<Window> parent, double scaleFactor, WriteControl write)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    if (parent && !windowExists(display, *parent)) {
        XCloseDisplay(display);
        return nullptr;
    }
    const double scale = std::isfinite(scaleFactor) ? std::clamp(scaleFactor, 0.5, 4.0) : 1.0;
    const int width = static_cast<int>(std::lround(designWidth * scale));
    const int height = static_cast<int>(std::lround(designHeight * scale));
    XSetWindowAttributes attributes{};
    attributes.background_pixel = backgroundPixel;
    attributes.event_mask = eventMask;
    const Window window = XCreateWindow(display, parent.value_or(DefaultRootWindow(display)), 0, 0,
                                        static_cast<unsigned>(width), static_cast<unsigned>(height), 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    return std::unique_ptr<X11Window>(new X11Window(display, window, parent, width, height, std::move(write)));
}

X11Window::X11Window(Display* display_, Window window_, std::optional<Window> parent_, int width, int height,
                     WriteControl write_)
    : display(display_), window(window_), parent(parent_),
      deleteWindow(XInternAtom(display_, "WM_DELETE_WINDOW", False)), pixelWidth(width), pixelHeight(height),
      surface(cairo_xlib_surface_create(display_, window_, DefaultVisual(display_, DefaultScreen(display_)), width,
                                        height)),
      write(std::move(write_)), layout(layoutFor(width, height))
{
    XStoreName(display, window, "Tessavane");
    XClassHint classHint{const_cast<char*>("tessavane_ui"), const_cast<char*>("Tessavane")};
    XSetClassHint(display, window, &classHint);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    if (parent) {
        // Follow the host's container when it is resized.
        XSelectInput(display, *parent, StructureNotifyMask);
        XMapRaised(display, window);
    }
    XFlush(display);
}

X11Window::~X11Window()
{
    {
        // The host may have destroyed its container, and with it this
        // window, already.
        XErrorTrap trap(display);
        // cairo keeps a record per display connection; it goes with the
        // connection only when it is finished first.
        cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(surface));
        cairo_surface_destroy(surface);
        cairo_device_finish(device);
        cairo_device_destroy(device);
        if (!destroyed)
            XDestroyWindow(display, window);
        trap.settle();
    }
    XCloseDisplay(display);
}

void X11Window::setControl(std::size_t row, float value)
{
    if (row >= values.size() || values[row] == value || std::isnan(value))
        return;
    values[row] = value;
    needsRedraw = true;
}

void X11Window::setReported(std::uint32_t port, float value)
{
    if (storeReported(reported, port, value))
        needsRedraw = true;
}

bool X11Window::processEvents()
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
    }
    advanceGlide();
    if (needsRedraw && mapped)
        redraw();
    return !closed;
}

void X11Window::show()
{
    closed = false;
    if (destroyed)
        return;
    XMapRaised(display, window);
    XFlush(display);
}

void X11Window::hide()
{
    if (destroyed)
        return;
    XUnmapWindow(display, window);
    XFlush(display);
}

void X11Window::handle(const XEvent& event)
{
    switch (event.type) {
    case Expose:
        needsRedraw = true;
        break;
    case MapNotify:
        if (event.xmap.window == window) {
            mapped = true;
            needsRedraw = true;
        }
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == window) {
            destroyed = true;
            mapped = false;
        }
        break;
    case UnmapNotify:
        if (event.xunmap.window == window)
            mapped = false;
        break;
    case ConfigureNotify:
        if (event.xconfigure.window == window) {
            resized(event.xconfigure.width, event.xconfigure.height);
            fillParent();
        } else if (parent && event.xconfigure.window == *parent) {
            parentSize = {event.xconfigure.width, event.xconfigure.height};
            fillParent();
        }
        break;
    case ButtonPress:
        pointerPress(event.xbutton);
        break;
    case MotionNotify: {
        // Only the latest position of a burst of motion matters.
        XEvent latest = event;
        while (XCheckTypedWindowEvent(display, window, MotionNotify, &latest)) {
        }
        if (draggedMarker)
            dragMarker(*draggedMarker, latest.xmotion.x, latest.xmotion.y);
        else
            apply(gestures.motion(latest.xmotion.x, latest.xmotion.y, fineModifier(latest.xmotion.state)));
        break;
    }
    case ButtonRelease:
        if (event.xbutton.button == Button1 && draggedMarker) {
            draggedMarker.reset();
            needsRedraw = true;
        } else if (event.xbutton.button == Button1) {
            apply(gestures.release(values, event.xbutton.x, event.xbutton.y));
            needsRedraw = true;
        }
        break;
    case ClientMessage:
        if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
            hide();
            closed = true;
        }
        break;
    default:
        break;
    }
}

void X11Window::pointerPress(const XButtonEvent& event)
{
    const bool fine = fineModifier(event.state);
    switch (event.button) {
    case Button1:
        draggedMarker = markerPressed(event.x, event.y);
        if (draggedMarker)
            break;
        apply(gestures.press(layout, values, event.x, event.y, event.time));
        needsRedraw = true;
        break;
    case Button4:
        apply(gestures.wheel(layout, values, event.x, event.y, 1, fine));
        break;
    case Button5:
        apply(gestures.wheel(layout, values, event.x, event.y, -1, fine));
        break;
    default:
        break;
    }
}

void X11Window::apply(std::optional<ValueChange> change)
{
    if (!change)
        return;
    values[change->row] = change->value;
    write(change->row, change->value);
    needsRedraw = true;
}

std::optional<std::size_t> X11Window::markerPressed(double x, double y) const
{
    if (!drawnTimeline || controlAt(layout, x, y))
        return std::nullopt;
    return markerAt(*drawnTimeline, x, y);
}

// A dragged marker sets its tap's Time from where it is across and its
// Level from how high.
void X11Window::dragMarker(std::size_t tap, double x, double y)
{
    const TimelinePlot& plot = drawnTimeline->plot;
    const MarkerDragTarget target = markerDragTarget(timelineBeats(values), tap, plot.beatsForX(x), plot.shareForY(y));
    for (const ValueChange change : {ValueChange{tapControlRow(tap, TapTime), target.timeValue},
                                     ValueChange{tapControlRow(tap, TapLevel), target.level}})
        if (values[change.row] != change.value)
            apply(change);
}

// An embedded window fills its host's container. Hosts size the container
// and the window in either order, so the window follows the container's
// last known size whenever either changes.
void X11Window::fillParent()
{
    if (parentSize && (parentSize->first != pixelWidth || parentSize->second != pixelHeight))
        XResizeWindow(display, window, static_cast<unsigned>(parentSize->first),
                      static_cast<unsigned>(parentSize->second));
}

void X11Window::resized(int width, int height)
{
    if (width == pixelWidth && height == pixelHeight)
        return;
    pixelWidth = width;
    pixelHeight = height;
    cairo_xlib_surface_set_size(surface, width, height);
    layout = layoutFor(width, height);
    needsRedraw = true;
}

// Moves the timeline's markers a step towards where the values put them.
void X11Window::advanceGlide()
{
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - lastGlideStep).count();
    lastGlideStep = now;
    const TimelineBeats next = glideTowards(shown, timelineBeats(values), elapsed);
    if (next.taps != shown.taps || next.feedbackHead != shown.feedbackHead) {
        shown = next;
        needsRedraw = true;
    }
}

void X11Window::redraw()
{
    needsRedraw = false;
    // The container can go between reading the events and drawing.
    XErrorTrap trap(display);
    cairo_t* cr = cairo_create(surface);
    // Drawn off screen first and shown at once, so no half-drawn frame flickers.
    cairo_push_group(cr);
    drawnTimeline = drawWindow(cr, layout, values, reported, shown, gestures.activeRow());
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    trap.settle();
}

} // namespace tessavane::ui

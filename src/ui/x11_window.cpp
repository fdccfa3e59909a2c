#include "ui/x11_window.h"

#include <algorithm>
#include <cmath>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include "ui/draw.h"

namespace tessavane::ui {
namespace {

constexpr long eventMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                           PointerMotionMask | EnterWindowMask | LeaveWindowMask;
// While the entry field is open the window also takes key presses.
constexpr long fieldEventMask = eventMask | KeyPressMask;
// A wheel burst ends, and the host is told the control is let go, once the
// wheel has rested this long.
constexpr std::chrono::milliseconds wheelRest{400};
// A tooltip shows once the pointer has rested this long over a control.
constexpr std::chrono::milliseconds tooltipDelay{700};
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

// A click with Control returns a control to its default.
bool resetModifier(unsigned int state)
{
    return (state & ControlMask) != 0;
}

// The part of the screen windows may use: the window manager's work area
// where it publishes one, else the whole screen.
std::pair<int, int> workArea(Display* display)
{
    const int screen = DefaultScreen(display);
    std::pair<int, int> area{DisplayWidth(display, screen), DisplayHeight(display, screen)};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom workAreaAtom = XInternAtom(display, "_NET_WORKAREA", False);
    if (XGetWindowProperty(display, DefaultRootWindow(display), workAreaAtom, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count >= 4) {
        // The first desktop's: x, y, width, height, each held in a long.
        const auto* values = reinterpret_cast<const long*>(data);
        if (values[2] > 0 && values[3] > 0)
            area = {static_cast<int>(values[2]), static_cast<int>(values[3])};
    }
    if (data != nullptr)
        XFree(data);
    return area;
}

} // namespace

std::unique_ptr<X11Window> X11Window::open(std::optional<Window> parent, double scaleFactor, HostControls host)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    if (parent && !windowExists(display, *parent)) {
        XCloseDisplay(display);
        return nullptr;
    }
    const auto [areaWidth, areaHeight] = workArea(display);
    const WindowSize size = windowSizeFor(scaleFactor, areaWidth, areaHeight);
    const int width = size.width;
    const int height = size.height;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = backgroundPixel;
    attributes.event_mask = eventMask;
    const Window window = XCreateWindow(display, parent.value_or(DefaultRootWindow(display)), 0, 0,
                                        static_cast<unsigned>(width), static_cast<unsigned>(height), 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    return std::unique_ptr<X11Window>(
        new X11Window(display, window, parent, width, height, size.minimumWidth, size.minimumHeight, std::move(host)));
}

X11Window::X11Window(Display* display_, Window window_, std::optional<Window> parent_, int width, int height,
                     int minimumWidth, int minimumHeight, HostControls host_)
    : display(display_), window(window_), parent(parent_),
      deleteWindow(XInternAtom(display_, "WM_DELETE_WINDOW", False)), pixelWidth(width), pixelHeight(height),
      surface(cairo_xlib_surface_create(display_, window_, DefaultVisual(display_, DefaultScreen(display_)), width,
                                        height)),
      host(std::move(host_)), layout(layoutFor(width, height))
{
    XStoreName(display, window, "Tessavane");
    XClassHint classHint{const_cast<char*>("tessavane_ui"), const_cast<char*>("Tessavane")};
    XSetClassHint(display, window, &classHint);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    // The size the window wants (base) and the least it works at (minimum),
    // read by hosts that size their container from the window and by window
    // managers. The drawing keeps its proportions inside any size, so no
    // aspect is asked for.
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PBaseSize;
    hints->min_width = minimumWidth;
    hints->min_height = minimumHeight;
    hints->base_width = width;
    hints->base_height = height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
    if (parent) {
        // Follow the host's container when it is resized.
        XSelectInput(display, *parent, StructureNotifyMask);
        XMapRaised(display, window);
    }
    // Hosts read the window and its hints through their own connection as
    // soon as it is handed to them: the server must have it all by then.
    XSync(display, False);
}

X11Window::~X11Window()
{
    host.endAllGestures();
    // The keyboard goes back to where it was before the field took it.
    if (entry.isOpen())
        closeField();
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

void X11Window::setTempoSource(TempoSource source)
{
    if (reported.tempoSource == source)
        return;
    reported.tempoSource = source;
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
    advanceTimers();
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
        pointerMotion(latest.xmotion);
        break;
    }
    case ButtonRelease:
        pointerRelease(event.xbutton);
        break;
    case EnterNotify:
        pointer = {event.xcrossing.x, event.xcrossing.y};
        pointerRestsSince = std::chrono::steady_clock::now();
        break;
    case LeaveNotify:
        pointer.reset();
        hideTooltip();
        break;
    case KeyPress:
        keyPress(event.xkey);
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
    hideTooltip();
    tooltipWaitsForMotion = true;
    if (entry.isOpen()) {
        // A press on the open field belongs to it; one elsewhere leaves it,
        // writing nothing.
        if (layout.controls[*entry.row()].contains(event.x, event.y))
            return;
        closeField();
    }
    switch (event.button) {
    case Button1: {
        draggedMarker = markerPressed(event.x, event.y);
        if (draggedMarker) {
            // One gesture on both controls a marker moves.
            host.beginGesture(tapControlRow(*draggedMarker, TapTime));
            host.beginGesture(tapControlRow(*draggedMarker, TapLevel));
            break;
        }
        const std::optional<ValueChange> reset =
            gestures.press(layout, values, event.x, event.y, event.time, resetModifier(event.state));
        if (reset) {
            GestureScope held(host, reset->row);
            apply(reset);
        }
        pressedRow = gestures.activeRow();
        if (pressedRow)
            host.beginGesture(*pressedRow);
        needsRedraw = true;
        break;
    }
    case Button3:
        if (const std::optional<std::size_t> row = controlAt(layout, event.x, event.y))
            openField(*row);
        break;
    case Button4:
        wheel(event, 1);
        break;
    case Button5:
        wheel(event, -1);
        break;
    default:
        break;
    }
}

void X11Window::pointerRelease(const XButtonEvent& event)
{
    if (event.button != Button1)
        return;
    if (draggedMarker) {
        host.endGesture(tapControlRow(*draggedMarker, TapTime));
        host.endGesture(tapControlRow(*draggedMarker, TapLevel));
        draggedMarker.reset();
        needsRedraw = true;
        return;
    }
    apply(gestures.release(values, event.x, event.y));
    if (pressedRow)
        host.endGesture(*pressedRow);
    pressedRow.reset();
    needsRedraw = true;
}

void X11Window::pointerMotion(const XMotionEvent& event)
{
    pointer = {event.x, event.y};
    pointerRestsSince = std::chrono::steady_clock::now();
    tooltipWaitsForMotion = false;
    hideTooltip();
    if (draggedMarker)
        dragMarker(*draggedMarker, event.x, event.y);
    else
        apply(gestures.motion(event.x, event.y, fineModifier(event.state)));
}

void X11Window::wheel(const XButtonEvent& event, int notchesUp)
{
    const std::optional<std::size_t> row = controlAt(layout, event.x, event.y);
    if (row != wheelRow)
        endWheelBurst();
    if (!row)
        return;
    if (!wheelRow)
        host.beginGesture(*row);
    wheelRow = row;
    lastWheel = std::chrono::steady_clock::now();
    apply(gestures.wheel(layout, values, event.x, event.y, notchesUp, fineModifier(event.state)));
}

void X11Window::endWheelBurst()
{
    if (wheelRow)
        host.endGesture(*wheelRow);
    wheelRow.reset();
}

void X11Window::keyPress(XKeyEvent event)
{
    char typed[16] = {};
    KeySym key = NoSymbol;
    const int length = XLookupString(&event, typed, sizeof typed - 1, &key, nullptr);
    const bool enter = key == XK_Return || key == XK_KP_Enter;
    if (!entry.isOpen()) {
        if (enter && pointer)
            if (const std::optional<std::size_t> row = controlAt(layout, pointer->first, pointer->second))
                openField(*row);
        return;
    }
    if (enter)
        commitField();
    else if (key == XK_Escape)
        closeField();
    else if (key == XK_BackSpace)
        entry.erase();
    else if (length > 0 && (event.state & (ControlMask | Mod1Mask)) == 0)
        entry.type({typed, static_cast<std::size_t>(length)});
    needsRedraw = true;
}

void X11Window::openField(std::size_t row)
{
    if (destroyed)
        return;
    hideTooltip();
    entry.open(row, values);
    XSelectInput(display, window, fieldEventMask);
    XErrorTrap trap(display);
    XGetInputFocus(display, &focusBeforeField, &focusRevertBeforeField);
    // Taking the focus fails while the window is not viewable; real key
    // presses then stay with the host, and forwarded ones still arrive.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    trap.settle();
    needsRedraw = true;
}

void X11Window::closeField()
{
    entry.close();
    tooltipWaitsForMotion = true;
    needsRedraw = true;
    if (destroyed)
        return;
    XSelectInput(display, window, eventMask);
    XErrorTrap trap(display);
    Window focused = None;
    int revert = RevertToParent;
    XGetInputFocus(display, &focused, &revert);
    // The focus goes back where it was, unless someone has moved it since.
    if (focused == window)
        XSetInputFocus(display, focusBeforeField, focusRevertBeforeField, CurrentTime);
    trap.settle();
}

void X11Window::commitField()
{
    const std::optional<std::vector<ValueChange>> changes = entry.commit(values);
    if (!changes)
        return; // refused: the field stays open and says so
    // A pitch sets a note and an octave: both are held while both change.
    for (const ValueChange& change : *changes)
        host.beginGesture(change.row);
    for (const ValueChange& change : *changes)
        apply(change);
    for (const ValueChange& change : *changes)
        host.endGesture(change.row);
    closeField();
}

void X11Window::apply(std::optional<ValueChange> change)
{
    if (!change)
        return;
    // While the host's tempo stands in for Tempo, a change still goes to the
    // parameter, which holds again once the transport gives no tempo; the
    // control keeps showing the tempo that plays.
    if (!(change->row == tempoRow && reported.tempoSource == TempoSource::Host))
        values[change->row] = change->value;
    host.write(change->row, change->value);
    needsRedraw = true;
}

// Ends a wheel burst at rest and shows a tooltip for a resting pointer.
void X11Window::advanceTimers()
{
    const auto now = std::chrono::steady_clock::now();
    if (wheelRow && now - lastWheel >= wheelRest)
        endWheelBurst();
    if (tooltip || tooltipWaitsForMotion || !pointer || pressedRow || draggedMarker || entry.isOpen() ||
        now - pointerRestsSince < tooltipDelay)
        return;
    if (const std::optional<std::size_t> row = controlAt(layout, pointer->first, pointer->second)) {
        tooltip = Tooltip{*row, pointer->first, pointer->second};
        needsRedraw = true;
    }
}

void X11Window::hideTooltip()
{
    if (tooltip)
        needsRedraw = true;
    tooltip.reset();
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
    drawOverlay(cr, layout, values, entry, tooltip, pixelWidth, pixelHeight);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    trap.settle();
}

} // namespace tessavane::ui

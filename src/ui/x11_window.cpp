#include "ui/x11_window.h"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include "params/product.h"
#include "ui/draw.h"

namespace tessavane::ui {
namespace {

constexpr long eventMask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                           PointerMotionMask | EnterWindowMask | LeaveWindowMask;
// While the entry field is open the window also takes key presses.
constexpr long fieldEventMask = eventMask | KeyPressMask;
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
    // Errors due for what was sent inside the trap land in it, not in the
    // handler before it.
    ~XErrorTrap()
    {
        settle();
        XSetErrorHandler(previous);
    }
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

Modifiers modifiersOf(unsigned int state)
{
    return {(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0};
}

PointerButton buttonOf(unsigned int button)
{
    switch (button) {
    case Button1:
        return PointerButton::Main;
    case Button3:
        return PointerButton::Menu;
    case Button4:
        return PointerButton::WheelUp;
    case Button5:
        return PointerButton::WheelDown;
    default:
        return PointerButton::Other;
    }
}

KeyName keyNameOf(KeySym key)
{
    switch (key) {
    case XK_Return:
    case XK_KP_Enter:
        return KeyName::Enter;
    case XK_Escape:
        return KeyName::Escape;
    case XK_BackSpace:
        return KeyName::Backspace;
    default:
        return KeyName::Other;
    }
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
      host(std::move(host_)), rules(layoutFor(width, height))
{
    XStoreName(display, window, productName);
    XClassHint classHint{const_cast<char*>("tessavane_ui"), const_cast<char*>(productName)};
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
    if (rules.entry().isOpen())
        giveKeyboardBack();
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
    rules.setControl(row, value);
}

void X11Window::setReported(std::uint32_t port, float value)
{
    rules.setReported(port, value);
}

void X11Window::setTempoSource(TempoSource source)
{
    rules.setTempoSource(source);
}

bool X11Window::displayAvailable()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

std::pair<int, int> X11Window::serverSize() const
{
    XErrorTrap trap(display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || trap.failed())
        return {pixelWidth, pixelHeight};
    return {attributes.width, attributes.height};
}

void X11Window::resize(int width, int height)
{
    if (destroyed)
        return;
    const XErrorTrap trap(display);
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

bool X11Window::setTransientFor(Window owner)
{
    if (parent || destroyed)
        return false;
    const XErrorTrap trap(display);
    XSetTransientForHint(display, window, owner);
    return true;
}

void X11Window::setEmbeddedMapped(bool wanted)
{
    if (!parent || destroyed)
        return;
    constexpr long xembedMapped = 1;
    const long info[2] = {0, wanted ? xembedMapped : 0};
    const Atom atom = XInternAtom(display, "_XEMBED_INFO", False);
    const XErrorTrap trap(display);
    XChangeProperty(display, window, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
}

void X11Window::showParameters(const ControlValues& controls, const std::optional<ReportSnapshot>& report)
{
    const bool tempoFromHost = report && report->tempoFromHost;
    setTempoSource(tempoFromHost ? TempoSource::Host : TempoSource::Control);
    for (std::size_t row = 0; row < controlCount; ++row)
        setControl(row, row == tempoRow && tempoFromHost ? report->tempo : controls[row]);
    if (!report)
        return;
    for (std::size_t place = 0; place < report->ports.size(); ++place)
        setReported(firstReportPort + static_cast<std::uint32_t>(place), report->ports[place]);
}

bool X11Window::processEvents()
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
        carryOut(rules.takeActions());
    }
    rules.advance(now());
    carryOut(rules.takeActions());
    if (rules.takeRedraw())
        needsRedraw = true;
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
        rules.press(buttonOf(event.xbutton.button), event.xbutton.x, event.xbutton.y, modifiersOf(event.xbutton.state),
                    now());
        break;
    case MotionNotify: {
        // Only the latest position of a burst of motion matters.
        XEvent latest = event;
        while (XCheckTypedWindowEvent(display, window, MotionNotify, &latest)) {
        }
        rules.move(latest.xmotion.x, latest.xmotion.y, modifiersOf(latest.xmotion.state), now());
        break;
    }
    case ButtonRelease:
        rules.release(buttonOf(event.xbutton.button), event.xbutton.x, event.xbutton.y, now());
        break;
    case EnterNotify:
        rules.enter(event.xcrossing.x, event.xcrossing.y, now());
        break;
    case LeaveNotify:
        rules.leave();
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

void X11Window::keyPress(XKeyEvent event)
{
    char typed[16] = {};
    KeySym key = NoSymbol;
    const int length = XLookupString(&event, typed, sizeof typed - 1, &key, nullptr);
    rules.key(keyNameOf(key), {typed, static_cast<std::size_t>(std::max(length, 0))}, modifiersOf(event.state), now());
}

// Writes and gestures go to the host in the order they came; the field
// takes the keyboard while it is open.
void X11Window::carryOut(const std::vector<WindowAction>& actions)
{
    for (const WindowAction& action : actions) {
        switch (action.kind) {
        case WindowAction::Kind::Write:
            host.write(action.row, action.value);
            break;
        case WindowAction::Kind::Grab:
            host.beginGesture(action.row);
            break;
        case WindowAction::Kind::LetGo:
            host.endGesture(action.row);
            break;
        case WindowAction::Kind::OpenField:
            takeKeyboard();
            break;
        case WindowAction::Kind::CloseField:
            giveKeyboardBack();
            break;
        }
    }
}

void X11Window::takeKeyboard()
{
    if (destroyed)
        return;
    XSelectInput(display, window, fieldEventMask);
    XErrorTrap trap(display);
    XGetInputFocus(display, &focusBeforeField, &focusRevertBeforeField);
    // Taking the focus fails while the window is not viewable; real key
    // presses then stay with the host, and forwarded ones still arrive.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    trap.settle();
}

void X11Window::giveKeyboardBack()
{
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
    rules.resize(layoutFor(width, height));
    needsRedraw = true;
}

WindowTime X11Window::now() const
{
    return std::chrono::duration_cast<WindowTime>(std::chrono::steady_clock::now() - openedAt);
}

void X11Window::redraw()
{
    needsRedraw = false;
    // The container can go between reading the events and drawing.
    XErrorTrap trap(display);
    cairo_t* cr = cairo_create(surface);
    // Drawn off screen first and shown at once, so no half-drawn frame flickers.
    cairo_push_group(cr);
    const Layout& layout = rules.layout();
    rules.timelineDrawn(
        drawWindow(cr, layout, rules.values(), rules.reported(), rules.shownBeats(), rules.activeRow()));
    drawOverlay(cr, layout, rules.values(), rules.entry(), rules.tooltip(), pixelWidth, pixelHeight);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    trap.settle();
}

} // namespace tessavane::ui

#include "clap/window_host.h"

#include <cmath>
#include <cstring>

#include "ui/layout.h"

namespace tessavane::clap {
namespace {

// About 33 frames a second: glides and drags look smooth, and an idle
// window costs the host's main thread next to nothing.
constexpr std::uint32_t timerPeriodMs = 30;

int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// A request about a window the host may already have destroyed with its
// container must not end the host's process, as Xlib's default error
// handler would: while one of these is in scope, X errors are dropped, and
// the requests made meanwhile are answered before it goes.
class XErrorsIgnored {
public:
    explicit XErrorsIgnored(Display* display_) : display(display_), previous(XSetErrorHandler(ignoreXError)) {}
    ~XErrorsIgnored()
    {
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    Display* display;
    int (*previous)(Display*, XErrorEvent*);
};

template <class Extension> const Extension* hostExtension(const clap_host_t* host, const char* id)
{
    if (host == nullptr || host->get_extension == nullptr)
        return nullptr;
    return static_cast<const Extension*>(host->get_extension(host, id));
}

} // namespace

std::unique_ptr<WindowHost> WindowHost::create(const clap_host_t* host, ParameterExchange& parameters,
                                               const ReportExchange& reports, bool floating)
{
    const auto* timers = hostExtension<clap_host_timer_support_t>(host, CLAP_EXT_TIMER_SUPPORT);
    if (timers == nullptr || timers->register_timer == nullptr || timers->unregister_timer == nullptr)
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    std::unique_ptr<WindowHost> created(new WindowHost(host, parameters, reports, display, floating));
    created->timers = timers;
    clap_id id = CLAP_INVALID_ID;
    if (!timers->register_timer(host, timerPeriodMs, &id))
        return nullptr;
    created->timer = id;
    // A floating window has no container to wait for.
    if (floating && !created->open(std::nullopt))
        return nullptr;
    return created;
}

WindowHost::WindowHost(const clap_host_t* host_, ParameterExchange& parameters_, const ReportExchange& reports_,
                       Display* display_, bool floating_)
    : host(host_), hostGui(hostExtension<clap_host_gui_t>(host_, CLAP_EXT_GUI)),
      hostParams(hostExtension<clap_host_params_t>(host_, CLAP_EXT_PARAMS)), parameters(parameters_), reports(reports_),
      display(display_), floating(floating_)
{
}

WindowHost::~WindowHost()
{
    if (timer)
        timers->unregister_timer(host, *timer);
    window.reset();
    XCloseDisplay(display);
}

bool WindowHost::open(std::optional<Window> parent)
{
    if (window)
        return false;
    window = ui::X11Window::open(parent, scale,
                                 ui::HostControls([this](std::size_t row, float value) { write(row, value); },
                                                  [this](std::size_t row, bool grabbed) { touch(row, grabbed); }));
    if (!window)
        return false;
    showParameters();
    return true;
}

bool WindowHost::setScale(double factor)
{
    // The window is made at its scale; later the host resizes it instead.
    if (window || !std::isfinite(factor) || !(factor > 0.0))
        return false;
    scale = factor;
    return true;
}

// The server's size of the window, which a set_size has already changed
// when the window itself has not yet heard of it.
bool WindowHost::size(std::uint32_t& width, std::uint32_t& height) const
{
    if (window) {
        XWindowAttributes attributes{};
        const bool known = [&] {
            const XErrorsIgnored ignored(display);
            return XGetWindowAttributes(display, window->id(), &attributes) != 0;
        }();
        width = static_cast<std::uint32_t>(known ? attributes.width : window->width());
        height = static_cast<std::uint32_t>(known ? attributes.height : window->height());
    } else {
        width = static_cast<std::uint32_t>(std::lround(ui::designWidth * scale));
        height = static_cast<std::uint32_t>(std::lround(ui::designHeight * scale));
    }
    return true;
}

bool WindowHost::setSize(std::uint32_t width, std::uint32_t height)
{
    if (!window || width == 0 || height == 0)
        return false;
    const XErrorsIgnored ignored(display);
    XResizeWindow(display, window->id(), width, height);
    return true;
}

bool WindowHost::setParent(const clap_window_t& parent)
{
    if (floating || parent.api == nullptr || std::strcmp(parent.api, CLAP_WINDOW_API_X11) != 0 ||
        !open(static_cast<Window>(parent.x11)))
        return false;
    setEmbeddedMapped(true);
    return true;
}

// A floating window stays above the host's window that owns it.
bool WindowHost::setTransient(const clap_window_t& owner)
{
    if (!floating || !window || owner.api == nullptr || std::strcmp(owner.api, CLAP_WINDOW_API_X11) != 0)
        return false;
    const XErrorsIgnored ignored(display);
    XSetTransientForHint(display, window->id(), static_cast<Window>(owner.x11));
    return true;
}

// XEmbed's _XEMBED_INFO: the protocol version (0) and whether the window
// wants to be mapped, which embedders that follow the protocol obey.
void WindowHost::setEmbeddedMapped(bool mapped)
{
    if (floating || !window)
        return;
    constexpr long xembedMapped = 1;
    const long info[2] = {0, mapped ? xembedMapped : 0};
    const Atom atom = XInternAtom(display, "_XEMBED_INFO", False);
    const XErrorsIgnored ignored(display);
    XChangeProperty(display, window->id(), atom, atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
}

bool WindowHost::show()
{
    if (!window)
        return false;
    closedReported = false;
    setEmbeddedMapped(true);
    window->show();
    return true;
}

bool WindowHost::hide()
{
    if (!window)
        return false;
    setEmbeddedMapped(false);
    window->hide();
    return true;
}

void WindowHost::onTimer(clap_id id)
{
    if (!window || !timer || id != *timer)
        return;
    showParameters();
    if (window->processEvents() || closedReported)
        return;
    closedReported = true;
    if (hostGui != nullptr && hostGui->closed != nullptr)
        hostGui->closed(host, false);
}

// A change the user made, inside the gesture the window opened for it. A
// value the gesture queue has no room for still plays, and the host reads it
// back instead of hearing it as an event.
void WindowHost::write(std::size_t row, float value)
{
    parameters.texts.noteChange(host, row, parameters.current[row].load(std::memory_order_relaxed), value);
    if (!parameters.changeFromWindow(row, value) && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
    requestFlush();
}

// The window says when the user takes hold of a control and lets it go; the
// host hears it as a parameter gesture, so automation records in between.
void WindowHost::touch(std::size_t row, bool grabbed)
{
    if (grabbed)
        parameters.beginGesture(row);
    else
        parameters.endGesture(row);
    requestFlush();
}

void WindowHost::requestFlush()
{
    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush(host);
}

void WindowHost::showParameters()
{
    window->showParameters(parameters.controlValues(), reports.read());
}

} // namespace tessavane::clap

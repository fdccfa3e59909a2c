#include "clap/window_host.h"

#include <cmath>
#include <cstring>

#include "ui/layout.h"

namespace tessavane::clap {
namespace {

// About 33 frames a second: glides and drags look smooth, and an idle
// window costs the host's main thread next to nothing.
constexpr std::uint32_t timerPeriodMs = 30;

// Resizing a window the host may already have destroyed with its container
// must not end the host's process, as Xlib's default error handler would.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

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

bool WindowHost::size(std::uint32_t& width, std::uint32_t& height) const
{
    if (window) {
        width = static_cast<std::uint32_t>(window->width());
        height = static_cast<std::uint32_t>(window->height());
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
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreXError);
    XResizeWindow(display, window->id(), width, height);
    XSync(display, False);
    XSetErrorHandler(previous);
    return true;
}

bool WindowHost::setParent(const clap_window_t& parent)
{
    if (floating || parent.api == nullptr || std::strcmp(parent.api, CLAP_WINDOW_API_X11) != 0)
        return false;
    return open(static_cast<Window>(parent.x11));
}

bool WindowHost::show()
{
    if (!window)
        return false;
    window->show();
    return true;
}

bool WindowHost::hide()
{
    if (!window)
        return false;
    window->hide();
    return true;
}

void WindowHost::onTimer(clap_id id)
{
    if (!window || !timer || id != *timer)
        return;
    showParameters();
    if (!window->processEvents() && hostGui != nullptr && hostGui->closed != nullptr)
        hostGui->closed(host, false);
}

// A change the user made, inside the gesture the window opened for it.
void WindowHost::write(std::size_t row, float value)
{
    parameters.changeFromWindow(row, value);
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

// What the host changed and what the audio thread last reported, as the
// LV2 window has them from its ports; the tempo shown is the one the engine
// follows, the host's while its transport gives one. Before the first
// report the window shows the parameters alone.
void WindowHost::showParameters()
{
    const std::optional<ReportSnapshot> report = reports.read();
    const bool tempoFromHost = report && report->tempoFromHost;
    window->setTempoSource(tempoFromHost ? ui::TempoSource::Host : ui::TempoSource::Control);
    for (std::size_t row = 0; row < controlCount; ++row) {
        const bool hostTempo = row == TempoRow && tempoFromHost;
        window->setControl(row, hostTempo ? report->tempo : parameters.current[row].load(std::memory_order_relaxed));
    }
    if (!report)
        return;
    for (std::size_t place = 0; place < report->ports.size(); ++place)
        window->setReported(firstReportPort + static_cast<std::uint32_t>(place), report->ports[place]);
}

} // namespace tessavane::clap

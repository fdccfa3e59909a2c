#include "clap/window_host.h"

#include <cmath>
#include <cstring>

#include "ui/layout.h"

namespace tessavane::clap {
namespace {

// About 33 frames a second: glides and drags look smooth, and an idle
// window costs the host's main thread next to nothing.
constexpr std::uint32_t timerPeriodMs = 30;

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
    if (!ui::X11Window::displayAvailable())
        return nullptr;
    std::unique_ptr<WindowHost> created(new WindowHost(host, parameters, reports, floating));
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
                       bool floating_)
    : host(host_), hostGui(hostExtension<clap_host_gui_t>(host_, CLAP_EXT_GUI)),
      hostParams(hostExtension<clap_host_params_t>(host_, CLAP_EXT_PARAMS)), parameters(parameters_), reports(reports_),
      floating(floating_)
{
}

WindowHost::~WindowHost()
{
    if (timer)
        timers->unregister_timer(host, *timer);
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
    const auto [pixelWidth, pixelHeight] = window ? window->serverSize()
                                                  : std::pair{static_cast<int>(std::lround(ui::designWidth * scale)),
                                                              static_cast<int>(std::lround(ui::designHeight * scale))};
    width = static_cast<std::uint32_t>(pixelWidth);
    height = static_cast<std::uint32_t>(pixelHeight);
    return true;
}

bool WindowHost::setSize(std::uint32_t width, std::uint32_t height)
{
    if (!window || width == 0 || height == 0)
        return false;
    window->resize(static_cast<int>(width), static_cast<int>(height));
    return true;
}

bool WindowHost::setParent(const clap_window_t& parent)
{
    if (floating || parent.api == nullptr || std::strcmp(parent.api, CLAP_WINDOW_API_X11) != 0 ||
        !open(static_cast<Window>(parent.x11)))
        return false;
    window->setEmbeddedMapped(true);
    return true;
}

// A floating window stays above the host's window that owns it.
bool WindowHost::setTransient(const clap_window_t& owner)
{
    return floating && window && owner.api != nullptr && std::strcmp(owner.api, CLAP_WINDOW_API_X11) == 0 &&
           window->setTransientFor(static_cast<Window>(owner.x11));
}

bool WindowHost::show()
{
    if (!window)
        return false;
    closedReported = false;
    window->setEmbeddedMapped(true);
    window->show();
    return true;
}

bool WindowHost::hide()
{
    if (!window)
        return false;
    window->setEmbeddedMapped(false);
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

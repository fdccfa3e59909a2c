#pragma once

// The plug-in window inside a CLAP host: the same X11 window the LV2 build
// shows, embedded in the host's container (or floating), driven by the
// host's timer, and speaking to the host through the parameters: what the
// user moves goes out as gestures and values, what the host changes and
// what the audio thread reports of what plays comes in.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <X11/Xlib.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include "clap/parameter_exchange.h"
#include "processor/report_exchange.h"
#include "ui/x11_window.h"

namespace tessavane::clap {

class WindowHost {
public:
    // Null when the host has no timers to drive the window or no display
    // can be opened.
    static std::unique_ptr<WindowHost> create(const clap_host_t* host, ParameterExchange& parameters,
                                              const ReportExchange& reports, bool floating);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    bool setScale(double scale);
    bool size(std::uint32_t& width, std::uint32_t& height) const;
    bool setSize(std::uint32_t width, std::uint32_t height);
    bool setParent(const clap_window_t& parent);
    bool setTransient(const clap_window_t& owner);
    bool show();
    bool hide();
    void onTimer(clap_id timer);

private:
    WindowHost(const clap_host_t* host, ParameterExchange& parameters, const ReportExchange& reports, bool floating);
    bool open(std::optional<Window> parent);
    void write(std::size_t row, float value);
    void touch(std::size_t row, bool grabbed);
    void requestFlush();
    void showParameters();

    const clap_host_t* host;
    const clap_host_timer_support_t* timers = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    ParameterExchange& parameters;
    const ReportExchange& reports;
    bool floating;
    double scale = 1.0;
    std::optional<clap_id> timer;
    std::unique_ptr<ui::X11Window> window;
    // The host hears once that the user closed a floating window.
    bool closedReported = false;
};

} // namespace tessavane::clap

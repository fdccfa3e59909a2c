#pragma once

// One CLAP instance: the engine and the chord being played, the parameters
// as host and window see them, and the audio thread's record of what the
// engine was given.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/host.h>
#include <clap/process.h>
#include <clap/stream.h>

#include "clap/parameter_exchange.h"
#include "engine/activity.h"
#include "engine/chord_capture.h"
#include "engine/tap_delay_engine.h"

namespace tessavane::clap {

class WindowHost;

struct Instance {
    explicit Instance(const clap_host_t* host);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Main thread. init builds the engine; it and activate report running
    // out of memory as false.
    bool init();
    bool activate(double sampleRate);
    void deactivate() { active = false; }
    bool saveState(const clap_ostream_t& stream) const;
    bool loadState(const clap_istream_t& stream);
    // Asks the host to read the texts again after a burst of changes to
    // controls other texts depend on.
    void onMainThread();

    // Audio thread (main thread for flush while inactive).
    clap_process_status process(const clap_process_t& process);
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);

    const clap_host_t* host;
    const clap_host_params_t* hostParams = nullptr;
    std::unique_ptr<TapDelayEngine> engine;
    ChordCapture chord;
    ParameterExchange parameters;
    std::unique_ptr<WindowHost> window;
    bool active = false;

private:
    void takeChanges(const clap_output_events_t* out);
    void handleEvent(const clap_event_header_t& header);
    void setParameter(clap_id id, double value);
    void followTransport(const clap_event_transport_t* transport);
    void giveEngine(std::size_t row, float value);
    void giveTempo();

    // What the engine was last given per row, so a value that has not
    // changed never reaches a setter again (a setter can undo what a
    // chord or a controller did since).
    std::array<float, controlCount> given{};
    // The host's tempo while its transport has one; the Tempo parameter
    // is followed otherwise.
    std::optional<float> transportTempo;
    RestWatch rest;
};

} // namespace tessavane::clap

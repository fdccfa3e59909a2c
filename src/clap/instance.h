#pragma once

// One CLAP instance: the processor, the parameters as host and window see
// them, and the report handed to the window. It translates CLAP's events
// into the processor's and back; how a value acts is the processor's.

#include <atomic>
#include <cstdint>
#include <memory>

#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/host.h>
#include <clap/process.h>
#include <clap/stream.h>

#include "clap/parameter_exchange.h"
#include "processor/block_events.h"
#include "processor/processor.h"
#include "processor/report_exchange.h"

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
    void reset() { processor->reset(); }

    const clap_host_t* host;
    const clap_host_params_t* hostParams = nullptr;
    std::unique_ptr<Processor> processor;
    ParameterExchange parameters;
    ReportExchange reports;
    std::unique_ptr<WindowHost> window;
    bool active = false;

private:
    clap_process_status play(const clap_process_t& process);
    void takeChanges(const clap_output_events_t* out);
    void translate(const clap_event_header_t& header);
    void translateParameter(const clap_event_param_value_t& event);

    // The events of the block being processed (or flushed).
    std::unique_ptr<BlockEvents> events;
};

} // namespace tessavane::clap

#pragma once

// A small CLAP host for tests: it loads the built tessavane.clap with
// dlopen, finds clap_entry and the plug-in factory, and drives an instance
// the way a host does: events sorted by frame in each process call, audio
// in blocks, streams that move a few bytes at a time, timers it fires when
// told to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

namespace tessavane {

// The library, loaded once per object and its entry initialised.
class ClapLibrary {
public:
    ClapLibrary();
    ~ClapLibrary();
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;

    const clap_plugin_entry_t* entry() const { return pluginEntry; }
    const clap_plugin_factory_t* factory() const { return pluginFactory; }

private:
    void* handle = nullptr;
    const clap_plugin_entry_t* pluginEntry = nullptr;
    const clap_plugin_factory_t* pluginFactory = nullptr;
};

// One event as the host queues it: its frame from the start of the run()
// that delivers it, and its bytes, kept 8-byte aligned.
struct QueuedEvent {
    std::int64_t frame;
    std::array<std::uint64_t, 32> words;

    const clap_event_header_t* header() const { return reinterpret_cast<const clap_event_header_t*>(words.data()); }
};

// The events the plug-in sent back, copied.
struct SentEvent {
    std::uint16_t type;
    clap_id paramId;
    double value;
};

// The host side of one instance, with the extensions it offers: parameters
// (rescan and flush requests recorded), timers (fired by the test), the
// window's host calls.
class ClapInstance {
public:
    ClapInstance(const ClapLibrary& library, const char* pluginId);
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    bool valid() const { return plugin != nullptr; }
    const clap_plugin_t* get() const { return plugin; }
    bool activate(double rate, std::uint32_t maxBlock = 4096);
    void deactivate();

    template <class Extension> const Extension* extension(const char* id) const
    {
        return static_cast<const Extension*>(plugin->get_extension(plugin, id));
    }
    const clap_plugin_params_t* params() const { return extension<clap_plugin_params_t>(CLAP_EXT_PARAMS); }
    const clap_plugin_state_t* state() const { return extension<clap_plugin_state_t>(CLAP_EXT_STATE); }
    const clap_plugin_gui_t* gui() const { return extension<clap_plugin_gui_t>(CLAP_EXT_GUI); }

    // Signal as with the LV2 test host: run() reads `input` from `position`
    // on and writes `left` and `right` at the same frames.
    std::vector<float> input;
    std::vector<float> left;
    std::vector<float> right;
    std::size_t position = 0;
    // The left output written over the input, as a host that processes in
    // place does.
    bool inPlace = false;
    // Given with every process call while set.
    std::optional<clap_event_transport_t> transport;

    void addParameter(std::int64_t frame, clap_id id, double value);
    void addNote(std::int64_t frame, std::uint16_t type, int channel, int key, double velocity);
    void addMidi(std::int64_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void addEvent(std::int64_t frame, const void* event, std::size_t size);

    // Processes `frames` frames in blocks of `blockSize` (0: one block);
    // each queued event goes to the block holding its frame (earlier ones
    // to the first, later ones to the last), then the queue empties.
    void run(std::size_t frames, std::size_t blockSize = 0);
    // The queued parameter events through params.flush, without audio.
    void flush();
    std::optional<double> value(clap_id id) const;

    // The state through streams that move at most `chunk` bytes a call.
    std::optional<std::vector<std::uint8_t>> save(std::size_t chunk);
    bool load(std::span<const std::uint8_t> bytes, std::size_t chunk);

    std::vector<SentEvent> sent;
    int rescans = 0;
    std::vector<clap_param_rescan_flags> rescanFlags;
    int flushRequests = 0;
    // request_callback calls since the last mainThreadCallback().
    int callbackRequests = 0;
    // What each process call returned; the output's constant_mask is set
    // to all ones before each call, and kept as the plug-in left it.
    std::vector<clap_process_status> statuses;
    std::uint64_t constantMask = 0;
    int windowClosures = 0;
    std::vector<clap_id> timers;
    void fireTimers();
    // The plug-in's on_main_thread, as a host runs it after a request.
    void mainThreadCallback();

private:
    static const void* hostExtension(const clap_host_t* host, const char* id);
    static ClapInstance& of(const clap_host_t* host) { return *static_cast<ClapInstance*>(host->host_data); }
    void process(std::size_t start, std::size_t count, bool firstBlock, bool lastBlock);

    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    bool active = false;
    std::vector<QueuedEvent> pending;
    clap_id nextTimer = 1;
};

// A playing transport that gives `tempo`.
clap_event_transport_t transportAt(double tempo);

} // namespace tessavane

#pragma once

// What the CLAP benchmarks, the tests' CLAP host and the replay share: tessavane.clap loaded with dlopen as a
// host loads it, a host that offers nothing, and one block's process call.

#include <cstdint>

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>
#include <dlfcn.h>

namespace clap_bench {

// The library with its entry initialised, until it goes out of scope.
class ClapLibrary {
public:
    explicit ClapLibrary(const char* file) : library(dlopen(file, RTLD_NOW | RTLD_LOCAL))
    {
        auto* found = library ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry")) : nullptr;
        if (found != nullptr && found->init(file))
            entry = found;
    }
    ~ClapLibrary()
    {
        if (entry != nullptr)
            entry->deinit();
        if (library != nullptr)
            dlclose(library);
    }
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;

    bool loaded() const { return entry != nullptr; }

    // The plug-in, made for `host` and initialised.
    const clap_plugin_t* create(const clap_host_t& host) const
    {
        const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        const clap_plugin_t* plugin =
            factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
        plugin->init(plugin);
        return plugin;
    }

private:
    void* library;
    const clap_plugin_entry_t* entry = nullptr;
};

// A host that offers no extension and ignores every request.
inline clap_host_t silentHost()
{
    clap_host_t host{};
    host.clap_version = CLAP_VERSION;
    host.name = host.vendor = host.url = host.version = "bench";
    host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    host.request_restart = host.request_process = host.request_callback = [](const clap_host_t*) {};
    return host;
}

inline clap_event_param_value_t parameterEvent(std::uint32_t time, clap_id id, double value)
{
    clap_event_param_value_t event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.note_id = event.port_index = event.channel = event.key = -1;
    event.value = value;
    return event;
}

inline clap_event_midi_t midiEvent(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    clap_event_midi_t event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    event.port_index = 0;
    event.data[0] = status;
    event.data[1] = data1;
    event.data[2] = data2;
    return event;
}

// A note on, off or choke with no note id.
inline clap_event_note_t noteEvent(std::uint32_t time, std::uint16_t type, std::int16_t port, std::int16_t channel,
                                   std::int16_t key, double velocity)
{
    clap_event_note_t event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    event.note_id = -1;
    event.port_index = port;
    event.channel = channel;
    event.key = key;
    event.velocity = velocity;
    return event;
}

// One block of mono in and stereo out, its events taken from `events` and
// anything the plug-in sends dropped. It points into itself: not copied.
struct BlockCall {
    float* inputs[1];
    float* outputs[2];
    clap_audio_buffer_t in{inputs, nullptr, 1, 0, 0};
    clap_audio_buffer_t out{outputs, nullptr, 2, 0, 0};
    clap_output_events_t dropped{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    clap_process_t call{};

    BlockCall(float* input, float* left, float* right, std::uint32_t frames, const clap_input_events_t* events)
        : inputs{input}, outputs{left, right}
    {
        call.steady_time = -1;
        call.frames_count = frames;
        call.audio_inputs = &in;
        call.audio_outputs = &out;
        call.audio_inputs_count = call.audio_outputs_count = 1;
        call.in_events = events;
        call.out_events = &dropped;
    }
    BlockCall(const BlockCall&) = delete;
    BlockCall& operator=(const BlockCall&) = delete;
};

} // namespace clap_bench

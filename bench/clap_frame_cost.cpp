// Cost per frame of the two builds of the plug-in, loaded as hosts load
// them (the LV2 bundle's binary and tessavane.clap, both with dlopen), on
// the same work: every tap on a comb, one control moved every block, a
// note pressed and released every 16 blocks. Run both in one process, so
// the figures compare.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include "clap_bench_host.h"

namespace {

constexpr std::uint32_t blockFrames = 512;
constexpr double rate = 48000.0;
constexpr std::uint32_t firstControlPort = 3;
constexpr std::uint32_t controlCount = 37;
constexpr std::uint32_t t1Mix = 14; // port of Tap 1 mix
// Every tap's module on Comb and its level up: ports of tN Module and Level.
constexpr std::array<std::uint32_t, 4> modulePorts{11, 19, 27, 35};
constexpr std::array<std::uint32_t, 4> levelPorts{9, 17, 25, 33};

struct Signal {
    std::vector<float> input = std::vector<float>(blockFrames);
    std::vector<float> left = std::vector<float>(blockFrames);
    std::vector<float> right = std::vector<float>(blockFrames);
    Signal()
    {
        for (std::uint32_t i = 0; i < blockFrames; ++i)
            input[i] = i < 64 ? 0.5f * static_cast<float>(64 - i) / 64.0f : 0.0f;
    }
};

void countFrames(benchmark::State& state)
{
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * blockFrames) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The moving control's value in block `block`.
float mixAt(std::uint64_t block)
{
    return static_cast<float>(block % 100);
}

void lv2Build(benchmark::State& state)
{
    void* library = dlopen(TESSAVANE_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    auto* entry = library ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor")) : nullptr;
    if (entry == nullptr) {
        state.SkipWithError("no LV2 binary");
        return;
    }
    static std::vector<std::string> uris;
    LV2_URID_Map map{nullptr, [](LV2_URID_Map_Handle, const char* uri) -> LV2_URID {
                         for (std::size_t i = 0; i < uris.size(); ++i)
                             if (uris[i] == uri)
                                 return static_cast<LV2_URID>(i + 1);
                         uris.emplace_back(uri);
                         return static_cast<LV2_URID>(uris.size());
                     }};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    const LV2_Descriptor* descriptor = entry(0);
    LV2_Handle handle = descriptor->instantiate(descriptor, rate, "", features);
    Signal signal;
    std::array<float, controlCount> controls{};
    for (std::uint32_t port = firstControlPort; port < firstControlPort + controlCount; ++port)
        descriptor->connect_port(handle, port, &controls[port - firstControlPort]);
    controls = {100, 10, 35, 50, 120, 7, 80, -50, 0,   9,  3, 100, 50, 7, 65, 50, 0,   9, 3,
                100, 50, 7,  50, -25, 0, 9,  3,   100, 50, 7, 0,   25, 0, 9,  3,  100, 50};
    for (std::size_t tap = 0; tap < 4; ++tap) {
        controls[modulePorts[tap] - firstControlPort] = 3.0f;
        controls[levelPorts[tap] - firstControlPort] = 100.0f;
    }
    std::array<std::uint64_t, 512> sequence{};
    descriptor->connect_port(handle, 0, signal.input.data());
    descriptor->connect_port(handle, 1, signal.left.data());
    descriptor->connect_port(handle, 2, signal.right.data());
    descriptor->connect_port(handle, 40, sequence.data());
    descriptor->activate(handle);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map);
    const LV2_URID midiEvent = map.map(nullptr, LV2_MIDI__MidiEvent);
    std::uint64_t block = 0;
    for (auto _ : state) {
        controls[t1Mix - firstControlPort] = mixAt(block);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(sequence.data()), sizeof sequence);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        if (block % 16 == 0 || block % 16 == 8) {
            const std::uint8_t note[3] = {static_cast<std::uint8_t>(block % 16 == 0 ? 0x90 : 0x80), 60, 100};
            lv2_atom_forge_frame_time(&forge, 100);
            lv2_atom_forge_atom(&forge, 3, midiEvent);
            lv2_atom_forge_write(&forge, note, 3);
        }
        lv2_atom_forge_pop(&forge, &frame);
        descriptor->run(handle, blockFrames);
        benchmark::DoNotOptimize(signal.left.data());
        ++block;
    }
    countFrames(state);
    descriptor->deactivate(handle);
    descriptor->cleanup(handle);
    dlclose(library);
}

struct EventList {
    std::array<clap_event_param_value_t, 1> parameter{};
    std::array<clap_event_note_t, 1> note{};
    std::uint32_t count = 0;
    const clap_event_header_t* events[2]{};
};

void clapBuild(benchmark::State& state)
{
    const clap_bench::ClapLibrary library(TESSAVANE_CLAP_FILE);
    if (!library.loaded()) {
        state.SkipWithError("no CLAP binary");
        return;
    }
    const clap_host_t host = clap_bench::silentHost();
    const clap_plugin_t* plugin = library.create(host);
    plugin->activate(plugin, rate, 1, blockFrames);
    plugin->start_processing(plugin);

    Signal signal;
    EventList list;
    const clap_input_events_t inEvents{
        &list, [](const clap_input_events_t* e) { return static_cast<const EventList*>(e->ctx)->count; },
        [](const clap_input_events_t* e, std::uint32_t i) { return static_cast<const EventList*>(e->ctx)->events[i]; }};
    clap_bench::BlockCall blockCall(signal.input.data(), signal.left.data(), signal.right.data(), blockFrames,
                                    &inEvents);
    clap_process_t& call = blockCall.call;

    auto parameter = [&](std::uint32_t time, clap_id id, double value) {
        list.parameter[0] = clap_bench::parameterEvent(time, id, value);
        list.events[0] = &list.parameter[0].header;
        list.count = 1;
    };
    // The same settings as the LV2 run, given before the first block.
    for (std::size_t tap = 0; tap < 4; ++tap) {
        for (const auto& [port, value] : {std::pair{modulePorts[tap], 3.0}, {levelPorts[tap], 100.0}}) {
            parameter(0, port, value);
            call.frames_count = 0;
            plugin->process(plugin, &call);
        }
    }
    call.frames_count = blockFrames;
    std::uint64_t block = 0;
    for (auto _ : state) {
        parameter(0, t1Mix, mixAt(block));
        if (block % 16 == 0 || block % 16 == 8) {
            clap_event_note_t& note = list.note[0];
            note = {};
            note.header = {sizeof note, 100, CLAP_CORE_EVENT_SPACE_ID,
                           static_cast<std::uint16_t>(block % 16 == 0 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
            note.note_id = -1;
            note.key = 60;
            note.velocity = 100.0 / 127.0;
            list.events[1] = &note.header;
            list.count = 2;
        }
        plugin->process(plugin, &call);
        benchmark::DoNotOptimize(signal.left.data());
        ++block;
    }
    countFrames(state);
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}

BENCHMARK(lv2Build)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(clapBuild)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

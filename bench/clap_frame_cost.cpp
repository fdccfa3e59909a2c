// Cost per frame of the two builds of the plug-in, loaded as hosts load
// them (the LV2 bundle's binary and tessavane.clap, both with dlopen), on
// the same work: every tap on a comb, one control moved every block, a
// note pressed and released every 16 blocks. Run both in one process, so
// the figures compare.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <utility>

#include "clap_bench_host.h"
#include "frame_cost_work.h"

namespace {

using frame_cost::blockFrames;
using frame_cost::levelPorts;
using frame_cost::mixAt;
using frame_cost::modulePorts;
using frame_cost::rate;
using frame_cost::Signal;
using frame_cost::t1Mix;

void countFrames(benchmark::State& state)
{
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * blockFrames) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void lv2Build(benchmark::State& state)
{
    frame_cost::Lv2Run run(TESSAVANE_LV2_BINARY);
    if (!run.loaded()) {
        state.SkipWithError("no LV2 binary");
        return;
    }
    std::uint64_t block = 0;
    for (auto _ : state) {
        run.run(block);
        benchmark::DoNotOptimize(run.left());
        ++block;
    }
    countFrames(state);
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
        if (frame_cost::notePlayed(block)) {
            clap_event_note_t& note = list.note[0];
            note = {};
            note.header = {
                sizeof note, 100, CLAP_CORE_EVENT_SPACE_ID,
                static_cast<std::uint16_t>(frame_cost::notePressed(block) ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF),
                0};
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

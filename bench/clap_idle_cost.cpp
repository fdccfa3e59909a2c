// What forty idle instances of tessavane.clap cost a host: each is given a
// burst, then silence until its echoes have rung out, and then the measured
// blocks follow, still silent. A host that stops calling an instance which
// says it sleeps (until its input or events change) against one that calls
// every instance on every block. TESSAVANE_CLAP_FILE in the environment
// loads another build, so that one from before sleeping can be measured.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "clap_bench_host.h"

namespace {

constexpr std::uint32_t blockFrames = 512;
constexpr double rate = 48000.0;
constexpr std::size_t instanceCount = 40;
// Silence before the measured blocks: longer than any of the settings
// below takes to ring out.
constexpr std::size_t settlingBlocks = static_cast<std::size_t>(30 * rate / blockFrames);
constexpr clap_id firstModulePort = 11; // t1Module; each tap's controls are 8 ports apart

const char* clapFile()
{
    const char* file = std::getenv("TESSAVANE_CLAP_FILE");
    return file != nullptr ? file : TESSAVANE_CLAP_FILE;
}

struct NoEvents {
    static std::uint32_t size(const clap_input_events_t*) { return 0; }
    static const clap_event_header_t* get(const clap_input_events_t*, std::uint32_t) { return nullptr; }
};

struct ModuleEvents {
    std::vector<clap_event_param_value_t> events;
    static std::uint32_t size(const clap_input_events_t* list)
    {
        return static_cast<std::uint32_t>(static_cast<const ModuleEvents*>(list->ctx)->events.size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* list, std::uint32_t index)
    {
        return &static_cast<const ModuleEvents*>(list->ctx)->events[index].header;
    }
};

struct Instance {
    const clap_plugin_t* plugin = nullptr;
    clap_process_status status = CLAP_PROCESS_CONTINUE;
};

void idleInstances(benchmark::State& state)
{
    const bool honoursSleep = state.range(0) != 0;
    const clap_bench::ClapLibrary library(clapFile());
    if (!library.loaded()) {
        state.SkipWithError("no CLAP binary");
        return;
    }
    const clap_host_t host = clap_bench::silentHost();

    std::vector<float> input(blockFrames, 0.0f), left(blockFrames), right(blockFrames);
    const clap_input_events_t noEvents{nullptr, NoEvents::size, NoEvents::get};
    clap_bench::BlockCall blockCall(input.data(), left.data(), right.data(), blockFrames, &noEvents);
    clap_process_t& call = blockCall.call;

    // Every module kind among them, one per tap in turn; a comb's or a
    // ladder's Amount left at its default.
    std::vector<Instance> instances(instanceCount);
    for (std::size_t i = 0; i < instanceCount; ++i) {
        Instance& instance = instances[i];
        instance.plugin = library.create(host);
        instance.plugin->activate(instance.plugin, rate, 1, blockFrames);
        instance.plugin->start_processing(instance.plugin);
        ModuleEvents modules;
        for (clap_id tap = 0; tap < 4; ++tap)
            modules.events.push_back(
                clap_bench::parameterEvent(0, firstModulePort + 8 * tap, static_cast<double>((i + tap) % 5)));
        const clap_input_events_t moduleEvents{&modules, ModuleEvents::size, ModuleEvents::get};
        call.in_events = &moduleEvents;
        for (std::uint32_t k = 0; k < blockFrames; ++k)
            input[k] = k < 64 ? 0.5f * static_cast<float>(64 - k) / 64.0f : 0.0f;
        instance.plugin->process(instance.plugin, &call);
        call.in_events = &noEvents;
    }
    std::fill(input.begin(), input.end(), 0.0f);

    const auto hostBlock = [&] {
        for (Instance& instance : instances)
            if (!(honoursSleep && instance.status == CLAP_PROCESS_SLEEP))
                instance.status = instance.plugin->process(instance.plugin, &call);
    };
    for (std::size_t block = 0; block < settlingBlocks; ++block)
        hostBlock();
    std::size_t asleep = 0;
    for (const Instance& instance : instances)
        asleep += instance.status == CLAP_PROCESS_SLEEP ? 1 : 0;

    for (auto _ : state) {
        hostBlock();
        benchmark::DoNotOptimize(left.data());
    }
    // The share of one core the instances take in real time.
    state.counters["asleep"] = static_cast<double>(asleep);
    state.counters["percent_of_a_core"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockFrames / rate * 1e-2,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    for (Instance& instance : instances) {
        instance.plugin->stop_processing(instance.plugin);
        instance.plugin->deactivate(instance.plugin);
        instance.plugin->destroy(instance.plugin);
    }
}

BENCHMARK(idleInstances)->ArgName("honours_sleep")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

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

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/plugin-factory.h>
#include <dlfcn.h>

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
    void* library = dlopen(clapFile(), RTLD_NOW | RTLD_LOCAL);
    auto* entry = library ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry")) : nullptr;
    if (entry == nullptr || !entry->init(clapFile())) {
        state.SkipWithError("no CLAP binary");
        return;
    }
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    clap_host_t host{};
    host.clap_version = CLAP_VERSION;
    host.name = host.vendor = host.url = host.version = "bench";
    host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    host.request_restart = host.request_process = host.request_callback = [](const clap_host_t*) {};

    std::vector<float> input(blockFrames, 0.0f), left(blockFrames), right(blockFrames);
    float* inputs[1] = {input.data()};
    float* outputs[2] = {left.data(), right.data()};
    clap_audio_buffer_t in{inputs, nullptr, 1, 0, 0};
    clap_audio_buffer_t out{outputs, nullptr, 2, 0, 0};
    const clap_input_events_t noEvents{nullptr, NoEvents::size, NoEvents::get};
    const clap_output_events_t outEvents{nullptr,
                                         [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    clap_process_t call{};
    call.steady_time = -1;
    call.frames_count = blockFrames;
    call.audio_inputs = &in;
    call.audio_outputs = &out;
    call.audio_inputs_count = call.audio_outputs_count = 1;
    call.in_events = &noEvents;
    call.out_events = &outEvents;

    // Every module kind among them, one per tap in turn; a comb's or a
    // ladder's Amount left at its default.
    std::vector<Instance> instances(instanceCount);
    for (std::size_t i = 0; i < instanceCount; ++i) {
        Instance& instance = instances[i];
        instance.plugin = factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
        instance.plugin->init(instance.plugin);
        instance.plugin->activate(instance.plugin, rate, 1, blockFrames);
        instance.plugin->start_processing(instance.plugin);
        ModuleEvents modules;
        for (clap_id tap = 0; tap < 4; ++tap) {
            clap_event_param_value_t event{};
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = firstModulePort + 8 * tap;
            event.note_id = event.port_index = event.channel = event.key = -1;
            event.value = static_cast<double>((i + tap) % 5);
            modules.events.push_back(event);
        }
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
    entry->deinit();
    dlclose(library);
}

BENCHMARK(idleInstances)->ArgName("honours_sleep")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

// What a host waits for when it loads the plug-in: instantiate (wavetable
// synthesis and the 24-second delay line), activate, the first block of 512
// frames and cleanup, at 48 kHz and 192 kHz.

#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include "plugin/lv2_interface.h"

namespace {

constexpr std::uint32_t blockFrames = 512;

// The two URIs the plug-in asks for get fixed ids; anything else one more.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri)
{
    static const char* const known[] = {LV2_MIDI__MidiEvent, LV2_ATOM__Sequence};
    for (std::size_t i = 0; i < std::size(known); ++i) {
        if (std::strcmp(uri, known[i]) == 0)
            return static_cast<LV2_URID>(i + 1);
    }
    return static_cast<LV2_URID>(std::size(known) + 1);
}

void instantiateActivateFirstRunCleanup(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    LV2_URID_Map map{nullptr, mapUri};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* const features[] = {&mapFeature, nullptr};
    const LV2_Descriptor& descriptor = tessavane::pluginDescriptor();

    std::vector<float> input(blockFrames);
    std::vector<float> left(blockFrames);
    std::vector<float> right(blockFrames);
    for (std::uint32_t i = 0; i < blockFrames; ++i)
        input[i] = i < 64 ? 0.5f : 0.0f;

    for (auto _ : state) {
        LV2_Handle instance = descriptor.instantiate(&descriptor, rate, "", features);
        if (instance == nullptr) {
            state.SkipWithError("instantiate returned null");
            break;
        }
        descriptor.connect_port(instance, 0, input.data());
        descriptor.connect_port(instance, 1, left.data());
        descriptor.connect_port(instance, 2, right.data());
        descriptor.activate(instance);
        descriptor.run(instance, blockFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        descriptor.cleanup(instance);
    }
}
BENCHMARK(instantiateActivateFirstRunCleanup)->ArgName("rate")->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond);

} // namespace

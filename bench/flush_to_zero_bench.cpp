// What flush-to-zero buys: a decaying tail processed through run (which
// switches flush-to-zero on) against the same tail processed without it, and
// against a signal at ordinary levels, in ns per frame.
//
// The tail: taps on the comb, odd comb and ladder modules with feedback, fed
// a click of 1e-39 every 8192 frames. That holds the echoes and resonances
// in the range every decaying tail passes through on its way to silence, the
// denormals below 1.2e-38, where a processor without flush-to-zero takes a
// slow path for each operation. Through run the clicks and everything they
// would start are taken as zero.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include "engine/control_input.h"
#include "plugin/lv2_interface.h"
#include "plugin/tap_delay_plugin.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

using tessavane::ParameterTable;

constexpr std::uint32_t blockFrames = 512;
constexpr std::uint32_t clickPeriod = 8192;
constexpr double rate = 48000.0;

enum class Signal { Tail, Normal };

// One instance driven through the LV2 descriptor, all ports connected.
struct Instance {
    LV2_URID_Map map{nullptr, [](LV2_URID_Map_Handle, const char* uri) -> LV2_URID {
                         return std::string_view(uri) == LV2_MIDI__MidiEvent ? 1 : 2;
                     }};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    std::array<const LV2_Feature*, 2> features{&mapFeature, nullptr};
    const LV2_Descriptor& lv2 = tessavane::pluginDescriptor();
    LV2_Handle handle = nullptr;
    std::array<float, tessavane::controlCount> controls{};
    std::vector<float> input = std::vector<float>(blockFrames);
    std::vector<float> left = std::vector<float>(blockFrames);
    std::vector<float> right = std::vector<float>(blockFrames);
    std::uint64_t frame = 0;
    std::uint32_t noise = 1;

    Instance(Signal signal, bool throughRun) : kind(signal), viaRun(throughRun)
    {
        handle = lv2.instantiate(&lv2, rate, "", features.data());
        for (std::size_t row = 0; row < controls.size(); ++row) {
            controls[row] = ParameterTable[row].defaultValue;
            lv2.connect_port(handle, static_cast<std::uint32_t>(row + 3), &controls[row]);
        }
        lv2.connect_port(handle, 0, input.data());
        lv2.connect_port(handle, 1, left.data());
        lv2.connect_port(handle, 2, right.data());
        set("feedback", 90.0f);
        set("fbTime", 1.0f);
        const float modules[4] = {3.0f, 4.0f, 1.0f, 1.0f}; // comb, odd comb, two ladders
        for (std::size_t tap = 0; tap < 4; ++tap) {
            const std::size_t first = 5 + 8 * tap;         // tN Time
            controls[first + 0] = static_cast<float>(tap); // short times
            controls[first + 1] = 100.0f;                  // level
            controls[first + 3] = modules[tap];            // module
            controls[first + 7] = 50.0f;                   // amount: 1 s comb decay
        }
        lv2.activate(handle);
        // Two seconds in, the way it will be measured, so the tail has
        // reached its steady pattern.
        for (int block = 0; block < static_cast<int>(2.0 * rate) / static_cast<int>(blockFrames); ++block)
            process();
    }

    ~Instance() { lv2.cleanup(handle); }

    void set(const char* symbol, float value)
    {
        for (std::size_t row = 0; row < controls.size(); ++row)
            if (std::string_view(symbol) == ParameterTable[row].symbol)
                controls[row] = value;
    }

    void fill()
    {
        for (std::uint32_t i = 0; i < blockFrames; ++i, ++frame) {
            if (kind == Signal::Tail) {
                input[i] = frame % clickPeriod == 0 ? 1e-39f : 0.0f;
            } else {
                noise = noise * 1664525u + 1013904223u;
                input[i] = static_cast<float>(static_cast<std::int32_t>(noise)) * 2.3283064e-10f;
            }
        }
    }

    // One block through run, or, without flush-to-zero, straight through the
    // engine's block processor (the handle is the plug-in instance).
    void process()
    {
        fill();
        if (viaRun) {
            lv2.run(handle, blockFrames);
        } else {
            auto* plugin = static_cast<tessavane::TapDelayPlugin*>(handle);
            plugin->processor.engine.processBlock(input.data(), left.data(), right.data(), blockFrames);
        }
    }

    Signal kind;
    bool viaRun;
};

void report(benchmark::State& state)
{
    // Frames counted in billions, so the inverted rate reads in ns per frame.
    state.counters["ns_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * blockFrames) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void decayingTailThroughRun(benchmark::State& state)
{
    Instance instance(Signal::Tail, true);
    for (auto _ : state) {
        instance.process();
        benchmark::DoNotOptimize(instance.left.data());
    }
    report(state);
}
BENCHMARK(decayingTailThroughRun);

void decayingTailWithoutFlushToZero(benchmark::State& state)
{
#if defined(__x86_64__) || defined(__i386__)
    // The caller's mode with both flush bits off, whatever the library set.
    const unsigned int saved = _mm_getcsr();
    _mm_setcsr(saved & ~(_MM_FLUSH_ZERO_ON | 0x0040u));
#endif
    Instance instance(Signal::Tail, false);
    for (auto _ : state) {
        instance.process();
        benchmark::DoNotOptimize(instance.left.data());
    }
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(saved);
#endif
    report(state);
}
BENCHMARK(decayingTailWithoutFlushToZero);

void normalSignalThroughRun(benchmark::State& state)
{
    Instance instance(Signal::Normal, true);
    for (auto _ : state) {
        instance.process();
        benchmark::DoNotOptimize(instance.left.data());
    }
    report(state);
}
BENCHMARK(normalSignalThroughRun);

} // namespace

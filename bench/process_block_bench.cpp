// Cost of the block processor per frame, in the settings hosts start with
// and with every tap on each module kind.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/tap_delay_plugin.h"

namespace {

using tessavane::TapDelayPlugin;

constexpr std::uint64_t blockFrames = 512;

struct Bench {
    std::unique_ptr<TapDelayPlugin> plugin = std::make_unique<TapDelayPlugin>();
    std::vector<float> input = std::vector<float>(blockFrames);
    std::vector<float> left = std::vector<float>(blockFrames);
    std::vector<float> right = std::vector<float>(blockFrames);

    Bench()
    {
        // Plucks, so the taps and modules carry signal.
        for (std::uint64_t i = 0; i < blockFrames; ++i)
            input[i] = i < 64 ? 0.5f * static_cast<float>(64 - i) / 64.0f : 0.0f;
    }

    void run(benchmark::State& state)
    {
        const float* inputs[1] = {input.data()};
        float* outputs[2] = {left.data(), right.data()};
        for (auto _ : state) {
            plugin->processBlock(inputs, outputs, blockFrames);
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
        // Frames counted in billions, so the inverted rate reads in ns per frame.
        state.counters["ns_per_frame"] =
            benchmark::Counter(static_cast<double>(state.iterations() * blockFrames) * 1e-9,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};

// Defaults: three taps audible, every module Off.
void processBlockDefaults(benchmark::State& state)
{
    Bench bench;
    bench.run(state);
}
BENCHMARK(processBlockDefaults);

// All four taps at full level on one module kind at 100 % Amount.
void processBlockAllTapsOnKind(benchmark::State& state)
{
    Bench bench;
    for (std::size_t tap = 0; tap < tessavane::tapCount; ++tap) {
        bench.plugin->applyTapLevel(tap, 100.0f);
        bench.plugin->applyTapModule(tap, static_cast<float>(state.range(0)));
        bench.plugin->applyTapAmount(tap, 100.0f);
    }
    bench.plugin->resetEngine();
    bench.run(state);
}
BENCHMARK(processBlockAllTapsOnKind)->DenseRange(0, 4)->ArgName("kind");

} // namespace

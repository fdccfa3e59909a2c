// Cost of the block processor per frame: in the settings hosts start with,
// with every tap on each module kind, and while things move (tempo sweeps,
// module crossfades, a new chord every block).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/midi_input.h"
#include "engine/tap_delay_engine.h"

namespace {

using tessavane::TapDelayEngine;

constexpr std::uint64_t blockFrames = 512;

struct Bench {
    std::unique_ptr<TapDelayEngine> engine = std::make_unique<TapDelayEngine>();
    tessavane::ChordCapture chord;
    std::vector<float> input = std::vector<float>(blockFrames);
    std::vector<float> left = std::vector<float>(blockFrames);
    std::vector<float> right = std::vector<float>(blockFrames);

    Bench()
    {
        // Plucks, so the taps and modules carry signal.
        for (std::uint64_t i = 0; i < blockFrames; ++i)
            input[i] = i < 64 ? 0.5f * static_cast<float>(64 - i) / 64.0f : 0.0f;
    }

    void setAllTaps(float kind)
    {
        for (std::size_t tap = 0; tap < tessavane::tapCount; ++tap) {
            engine->setTapLevel(tap, 100.0f);
            engine->setTapModule(tap, kind);
            engine->setTapAmount(tap, 100.0f);
        }
        engine->resetEngine();
    }

    // Blocks through the processor; beforeBlock(n) runs ahead of block n,
    // as a host's control or MIDI changes would.
    template <class BeforeBlock> void run(benchmark::State& state, BeforeBlock&& beforeBlock)
    {
        std::uint64_t block = 0;
        for (auto _ : state) {
            beforeBlock(block++);
            engine->processBlock(input.data(), left.data(), right.data(), blockFrames);
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
        // Frames counted in billions, so the inverted rate reads in ns per frame.
        state.counters["ns_per_frame"] =
            benchmark::Counter(static_cast<double>(state.iterations() * blockFrames) * 1e-9,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void run(benchmark::State& state)
    {
        run(state, [](std::uint64_t) {});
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
    bench.setAllTaps(static_cast<float>(state.range(0)));
    bench.run(state);
}
BENCHMARK(processBlockAllTapsOnKind)->DenseRange(0, 4)->ArgName("kind");

// Defaults with the tempo stepping between 90 and 150 BPM every block, so
// every head is always crossfading to a new length.
void processBlockTempoSweep(benchmark::State& state)
{
    Bench bench;
    bench.run(state, [&bench](std::uint64_t block) { bench.engine->setTempo(90.0f + static_cast<float>(block % 61)); });
}
BENCHMARK(processBlockTempoSweep);

// All four taps at full level, each block moving every tap on to the next
// module kind, so module crossfades run most of the time.
void processBlockModuleCrossfades(benchmark::State& state)
{
    Bench bench;
    bench.setAllTaps(0.0f);
    bench.run(state, [&bench](std::uint64_t block) {
        for (std::size_t tap = 0; tap < tessavane::tapCount; ++tap)
            bench.engine->setTapModule(tap, static_cast<float>((block + tap) % 5));
    });
}
BENCHMARK(processBlockModuleCrossfades);

// All four taps on the ladder; every block releases the chord and plays
// another, so the taps glide to new notes and levels all the time.
void processBlockChordEveryBlock(benchmark::State& state)
{
    Bench bench;
    bench.setAllTaps(1.0f);
    constexpr std::uint8_t chords[2][4] = {{48, 52, 55, 59}, {50, 53, 57, 60}};
    bench.run(state, [&bench, &chords](std::uint64_t block) {
        for (const std::uint8_t note : chords[(block + 1) % 2])
            if (const auto change = bench.chord.releaseNote(0, note))
                applyChordChange(*bench.engine, *change);
        for (const std::uint8_t note : chords[block % 2])
            bench.chord.captureNote(0, note, 100);
    });
}
BENCHMARK(processBlockChordEveryBlock);

} // namespace

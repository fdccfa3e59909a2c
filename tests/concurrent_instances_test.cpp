// Instances share nothing but constant tables, so several of them, made and
// run at the same time on different threads at different rates, each give
// exactly the output they give when run alone.

#include <cstdint>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/direct_plugin.h"

namespace tessavane {
namespace {

struct Scenario {
    double rate;
    std::uint32_t seed;
};

// A small deterministic generator, so every thread draws the same numbers
// for the same scenario whatever the others do.
struct Sequence {
    std::uint32_t state;

    std::uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    std::uint32_t below(std::uint32_t limit) { return next() % limit; }
    float unit() { return static_cast<float>(next()) * (1.0f / 16777216.0f); }
};

// Instantiates, plays three seconds of a scripted session (every module
// kind, MIDI chords and controllers, control moves between blocks of varied
// length) and returns both outputs, left then right, block after block.
std::vector<float> render(const Scenario& scenario)
{
    std::vector<float> output;
    DirectPlugin plugin(scenario.rate);
    if (!plugin.valid())
        return output;
    Sequence random{scenario.seed};
    for (int tap = 1; tap <= 4; ++tap) {
        plugin.control(tapSymbol(tap, "Module")) = static_cast<float>((tap + scenario.seed) % 5);
        plugin.control(tapSymbol(tap, "Level")) = 70.0f + 10.0f * static_cast<float>(tap % 3);
        plugin.control(tapSymbol(tap, "Octave")) = static_cast<float>(random.below(9));
    }
    plugin.control("feedback") = 80.0f;
    plugin.activate();

    const auto total = static_cast<std::uint64_t>(scenario.rate * 3.0);
    std::uint64_t done = 0;
    output.reserve(2 * total);
    while (done < total) {
        const std::uint32_t frames = 1 + random.below(1500);
        for (std::uint32_t i = 0; i < frames; ++i)
            plugin.input[i] = (random.unit() * 2.0f - 1.0f) * (i < 64 ? 1.0f : 0.2f);
        if (random.below(4) == 0) {
            const std::size_t row = random.below(static_cast<std::uint32_t>(directControlCount));
            plugin.controls[row] = random.unit() * 120.0f - 10.0f;
        }
        if (random.below(3) == 0) {
            const auto frame = static_cast<std::int64_t>(random.below(frames + 20)) - 10;
            const auto note = static_cast<std::uint8_t>(random.below(128));
            switch (random.below(4)) {
            case 0:
                plugin.queueMidi(frame, 0x90, note, 1 + static_cast<std::uint8_t>(random.below(127)));
                break;
            case 1:
                plugin.queueMidi(frame, 0x80, note, 0);
                break;
            case 2:
                plugin.queueMidi(frame, 0xB0, 16 + static_cast<std::uint8_t>(random.below(16)), note);
                break;
            default:
                plugin.queueMidi(frame, 0xB0, 120, 0);
                break;
            }
        }
        plugin.run(frames);
        output.insert(output.end(), plugin.left.begin(), plugin.left.begin() + frames);
        output.insert(output.end(), plugin.right.begin(), plugin.right.begin() + frames);
        done += frames;
    }
    return output;
}

bool bitIdentical(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(ConcurrentInstances, EachGivesWhatItGivesAlone)
{
    const std::vector<Scenario> scenarios = {
        {44100.0, 1u}, {48000.0, 2u}, {96000.0, 3u}, {22050.0, 4u}, {48000.0, 5u}, {88200.0, 6u},
    };
    std::vector<std::vector<float>> alone;
    for (const Scenario& scenario : scenarios) {
        alone.push_back(render(scenario));
        ASSERT_FALSE(alone.back().empty()) << scenario.rate << " Hz";
    }
    // Scenarios at one rate with other settings must differ, or the
    // comparison below could not tell instances apart.
    ASSERT_FALSE(bitIdentical(alone[1], alone[4]));

    for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<float>> together(scenarios.size());
        std::latch start(static_cast<std::ptrdiff_t>(scenarios.size()));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < scenarios.size(); ++i) {
            threads.emplace_back([&, i] {
                // All threads instantiate and play at the same time.
                start.arrive_and_wait();
                together[i] = render(scenarios[i]);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (std::size_t i = 0; i < scenarios.size(); ++i)
            EXPECT_TRUE(bitIdentical(together[i], alone[i]))
                << "instance " << i << " at " << scenarios[i].rate << " Hz, round " << round;
    }
}

} // namespace
} // namespace tessavane

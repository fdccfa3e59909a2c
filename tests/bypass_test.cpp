// Bypass with trails, driven as a host drives it: the bundle loaded through
// lilv, its lv2:enabled port (41) written between runs. Off crossfades to
// the dry input at unity without a click, the line takes no new input while
// the echoes already in it ring out, and on again brings back exactly the
// plug-in that was left: line, chord and settings.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/lv2_host.h"
#include "support/noise.h"

namespace tessavane {
namespace {

constexpr double rate = 48000.0;
// The crossfade lasts 20 ms.
constexpr std::size_t fadeFrames = 960;

std::vector<float> sine(std::size_t frames, double hertz, float amplitude)
{
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hertz * static_cast<double>(i) / rate));
    return x;
}

void place(std::vector<float>& signal, std::size_t at, const std::vector<float>& part)
{
    if (signal.size() < at + part.size())
        signal.resize(at + part.size(), 0.0f);
    std::copy(part.begin(), part.end(), signal.begin() + static_cast<std::ptrdiff_t>(at));
}

// The largest change of slope from one frame to the next: tiny on a low
// sine and its echoes, and as large as the jump itself at a click.
float largestKink(const std::vector<float>& x)
{
    float kink = 0.0f;
    for (std::size_t i = 2; i < x.size(); ++i)
        kink = std::max(kink, std::fabs((x[i] - x[i - 1]) - (x[i - 1] - x[i - 2])));
    return kink;
}

class Bypass : public ::testing::TestWithParam<std::size_t> {
protected:
    // With a comb on tap 1 and strong feedback the tail is long and passes
    // through a module that keeps state; plain, every echo of a sine is a
    // sine, too quiet to meet the line's limiter.
    std::unique_ptr<PluginInstance> make(bool comb = true)
    {
        auto plugin = host.instantiate(rate);
        EXPECT_NE(plugin, nullptr);
        plugin->control("t1Module") = comb ? 3.0f : 0.0f;
        plugin->control("feedback") = comb ? 70.0f : 35.0f;
        plugin->control("t4Level") = 60.0f;
        plugin->activate();
        return plugin;
    }

    Lv2Host host;
};

// A 110 Hz sine through the echoes, the switch flipped at random block
// starts: the slope may not turn more sharply than it does in the same
// signal played straight through, give or take what the corners of a 20 ms
// fade add (the dry gain's 0.29 over 960 frames, on a sine of 0.5, bends the
// slope by 1.5e-4). A switch without a fade jumps by up to a third of the
// sine's amplitude.
TEST_P(Bypass, SwitchingNeverClicks)
{
    const std::size_t block = GetParam();
    const std::size_t frames = 5 * 48000;
    const std::vector<float> input = sine(frames, 110.0, 0.5f);

    auto straight = make(false);
    straight->input = input;
    straight->run(frames, block);

    auto switched = make(false);
    switched->input = input;
    std::mt19937 random(static_cast<std::uint32_t>(block));
    std::uniform_int_distribution<std::size_t> blocksUntilSwitch(1, std::max<std::size_t>(1, 6000 / block));
    std::size_t switches = 0;
    while (switched->position < frames) {
        const std::size_t count = std::min(frames - switched->position, block * blocksUntilSwitch(random));
        switched->run(count, block);
        switched->enabled = switched->enabled > 0.0f ? 0.0f : 1.0f;
        ++switches;
    }
    ASSERT_GT(switches, 10u);

    const float allowed = std::max(largestKink(straight->left), largestKink(straight->right)) + 0.001f;
    ASSERT_LT(allowed, 0.01f) << "the signal itself bends too sharply for a click to show";
    EXPECT_LE(largestKink(switched->left), allowed);
    EXPECT_LE(largestKink(switched->right), allowed);
}

// The crossfade itself, seen where nothing else moves: no tap sounds and
// the input is a constant 1, so the output is the dry gain on its way to
// unity and back, g + (1 - g) * b with b the bypass share. b climbs by one
// step per frame from the first frame after the switch, reaches exactly 1
// after 20 ms of frames and stays there; switched back before the end it
// turns round where it stands and falls the same way.
TEST_P(Bypass, TheCrossfadeIsAStraightLineOfTwentyMilliseconds)
{
    const std::size_t block = GetParam();
    for (const double fadeRate : {48000.0, 44100.0}) {
        const auto length = static_cast<std::size_t>(fadeRate * 0.02 + 0.5);
        SCOPED_TRACE(std::to_string(length) + " frames at " + std::to_string(fadeRate) + " Hz");
        auto plugin = host.instantiate(fadeRate);
        ASSERT_NE(plugin, nullptr);
        for (const char* level : {"t1Level", "t2Level", "t3Level", "t4Level"})
            plugin->control(level) = 0.0f;
        plugin->control("feedback") = 0.0f;
        plugin->control("mix") = 70.0f;
        plugin->activate();

        // On, off for the whole fade and a while, on for 40 % of the fade,
        // off again, and on to the end.
        const std::size_t turnAround = length * 2 / 5;
        const std::vector<std::pair<bool, std::size_t>> stretches{
            {true, 500}, {false, length + 300}, {true, turnAround}, {false, length + 200}, {true, 2 * length}};
        std::size_t total = 0;
        for (const auto& stretch : stretches)
            total += stretch.second;
        plugin->input.assign(total, 1.0f);
        std::vector<std::size_t> share; // frames into the fade, as expected
        std::size_t position = 0;
        for (const auto& [on, frames] : stretches) {
            plugin->enabled = on ? 1.0f : 0.0f;
            plugin->run(frames, block);
            for (std::size_t i = 0; i < frames; ++i) {
                position = on ? (position > 0 ? position - 1 : 0) : std::min(position + 1, length);
                share.push_back(position);
            }
        }

        const float dry = plugin->left[0];
        ASSERT_LT(dry, 0.9f) << "the dry gain leaves room to see the fade";
        for (std::size_t i = 0; i < total; ++i) {
            const double b = static_cast<double>(share[i]) / static_cast<double>(length);
            const double expected = dry + (1.0 - dry) * b;
            ASSERT_NEAR(plugin->left[i], expected, 1e-6) << "frame " << i << ", " << share[i] << " into the fade";
            ASSERT_EQ(plugin->right[i], plugin->left[i]) << i;
            if (share[i] == length) {
                ASSERT_EQ(plugin->left[i], 1.0f) << "bypassed: the input at unity, frame " << i;
            }
        }
    }
}

// Bypassed from the start, the outputs are the input on both sides to the
// last bit: nothing entered the line, so nothing rings out.
TEST_P(Bypass, BypassedFromTheStartPassesTheInputExactly)
{
    auto plugin = make();
    plugin->enabled = 0.0f;
    plugin->activate();
    plugin->input = noise(3 * 48000, 1, 0.5f);
    plugin->run(plugin->input.size(), GetParam());
    for (std::size_t i = 0; i < plugin->input.size(); ++i) {
        ASSERT_EQ(plugin->left[i], plugin->input[i]) << i;
        ASSERT_EQ(plugin->right[i], plugin->input[i]) << i;
    }
}

// Two plug-ins take the same burst and chord. One plays on; the other is
// bypassed after the burst while a sine plays, then switched on again.
// While bypassed its output is the sine at unity plus the very tail the
// first one plays (the sine never reaches the line), and once on again
// both play the next burst identically: the line, the chord and the
// settings all came through.
TEST_P(Bypass, EchoesRingOutAndSwitchingOnAgainKeepsEverything)
{
    const std::size_t block = GetParam();
    const std::size_t offAt = 14400;   // 0.3 s
    const std::size_t sineAt = 16800;  // 0.35 s, after the fade
    const std::size_t sineEnd = 43200; // 0.9 s
    const std::size_t onAt = 48000;    // 1 s
    const std::size_t total = 2 * 48000 + 24000;

    std::vector<float> common(total, 0.0f);
    place(common, 0, noise(9600, 2, 0.5f));
    place(common, 52800, noise(9600, 3, 0.5f)); // 1.1 s
    std::vector<float> withSine = common;
    const std::vector<float> tone = sine(sineEnd - sineAt, 330.0, 0.4f);
    place(withSine, sineAt, tone);

    const auto chord = [](PluginInstance& p) {
        p.addMidi(0, 0x90, 48, 110);
        p.addMidi(1, 0x90, 55, 70);
        p.addMidi(300, 0x80, 48, 0);
        p.addMidi(400, 0x80, 55, 0);
    };
    auto playing = make();
    playing->input = common;
    chord(*playing);
    playing->run(total, block);

    auto bypassed = make();
    bypassed->input = withSine;
    chord(*bypassed);
    bypassed->run(offAt, block);
    bypassed->enabled = 0.0f;
    bypassed->run(onAt - offAt, block);
    EXPECT_EQ(bypassed->output("chordState"), 2.0f);
    EXPECT_EQ(bypassed->output("t1PlayedPitch"), 48.0f);
    bypassed->enabled = 1.0f;
    bypassed->run(total - onAt, block);

    float tail = 0.0f;
    for (std::size_t i = offAt + fadeFrames; i < onAt; ++i) {
        tail = std::max(tail, std::fabs(playing->left[i]));
        ASSERT_NEAR(bypassed->left[i] - withSine[i], playing->left[i], 1e-6f) << i;
        ASSERT_NEAR(bypassed->right[i] - withSine[i], playing->right[i], 1e-6f) << i;
    }
    EXPECT_GT(tail, 0.01f) << "the echoes had died before the bypass";

    for (std::size_t i = onAt + fadeFrames; i < total; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(bypassed->left[i]), std::bit_cast<std::uint32_t>(playing->left[i])) << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(bypassed->right[i]), std::bit_cast<std::uint32_t>(playing->right[i]))
            << i;
    }
}

// A host that leaves the switch unconnected, or writes it at 1, gets the
// plug-in without a bypass, bit for bit.
TEST_P(Bypass, EnabledThroughoutIsTheSameAsUnconnected)
{
    auto connected = make();
    auto unconnected = make();
    unconnected->connect(hostEnabledPort, nullptr);
    for (auto* p : {connected.get(), unconnected.get()}) {
        p->input = noise(2 * 48000, 4, 0.5f);
        p->addMidi(10, 0x90, 60, 100);
        p->addMidi(500, 0x80, 60, 0);
        p->run(p->input.size(), GetParam());
    }
    for (std::size_t i = 0; i < connected->left.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(connected->left[i]), std::bit_cast<std::uint32_t>(unconnected->left[i]));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(connected->right[i]),
                  std::bit_cast<std::uint32_t>(unconnected->right[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, Bypass, ::testing::Values(1, 37, 256, 4096),
                         [](const auto& info) { return "Block" + std::to_string(info.param); });

} // namespace
} // namespace tessavane

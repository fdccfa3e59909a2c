// The plug-in driven through lilv the way a demanding plug-in validator
// drives it: at every common rate from 22.05 to 192 kHz, in blocks of 1 to
// 8192 frames and in blocks whose size changes on every call, with an output
// on the input's buffer, and deactivated and activated again between passes.
//
// With the controls still, the audio must not depend on how the host cuts it
// into blocks, nor on whether the left output shares the input's buffer, nor
// on whether the instance is fresh or was deactivated and activated again:
// every pass must give the reference bit for bit. With the controls moving on
// every block and the bypass switched now and then, the output must stay
// finite and within the bound that tests/bounded_output_test.cpp derives for
// input within ±1, and every control output within its declared range.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "params/control_table.h"
#include "support/direct_plugin.h"
#include "support/lv2_host.h"
#include "support/noise.h"
#include "support/output_bound.h"

namespace tessavane {
namespace {

constexpr double rates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

// Three of the largest blocks and some: at 22.05 kHz 1.15 s, at 192 kHz
// 0.13 s, long enough for all four taps and the feedback to sound.
constexpr std::size_t signalFrames = 3 * 8192 + 777;

// How a pass cuts the signal into blocks.
struct BlockPattern {
    std::string name;
    std::vector<std::size_t> sizes; // used in turn, round and round
    bool leftOnInput = false;       // the left output written into the input's buffer
};

std::vector<BlockPattern> blockPatterns()
{
    std::vector<BlockPattern> patterns;
    for (const std::size_t size : {1, 2, 3, 64, 511, 512, 1024, 4096, 8192})
        patterns.push_back({"blocks of " + std::to_string(size), {size}});
    patterns.push_back({"sizes changing every call", {1, 700, 3, 8192, 64, 511, 2, 4096, 13, 1024, 512, 5000}});
    std::mt19937 random(7);
    std::vector<std::size_t> sizes(97);
    for (std::size_t& size : sizes)
        size = std::uniform_int_distribution<std::size_t>(1, 8192)(random);
    patterns.push_back({"random sizes", sizes});
    patterns.push_back({"left output in place, sizes changing", {1, 700, 3, 8192, 64, 511}, true});
    return patterns;
}

// Short tap times at a fast tempo so that every tap, each through another
// module kind, sounds within the signal.
void setBusyControls(PluginInstance& instance)
{
    instance.control("tempo") = 300.0f;
    instance.control("fbTime") = 2.0f;
    instance.control("feedback") = 60.0f;
    for (std::size_t tap = 1; tap <= 4; ++tap) {
        instance.control(tapSymbol(tap, "Time")) = tap == 1 ? 1.0f : 0.0f;
        instance.control(tapSymbol(tap, "Level")) = 70.0f;
        instance.control(tapSymbol(tap, "Module")) = static_cast<float>(tap);
        instance.control(tapSymbol(tap, "Note")) = static_cast<float>(tap * 2);
        instance.control(tapSymbol(tap, "Amount")) = 80.0f;
    }
}

struct Output {
    std::vector<float> left;
    std::vector<float> right;
};

// One pass over `input` with the controls as they are: outputs in buffers
// of their own, or the left one in a copy of the input that the plug-in
// overwrites.
Output runPass(PluginInstance& instance, const std::vector<float>& input, const BlockPattern& pattern)
{
    std::vector<float> shared = input;
    Output out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    std::size_t next = 0;
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t count = std::min(pattern.sizes[next++ % pattern.sizes.size()], input.size() - at);
        instance.connect(0, shared.data() + at);
        instance.connect(1, pattern.leftOnInput ? shared.data() + at : out.left.data() + at);
        instance.connect(2, out.right.data() + at);
        lilv_instance_run(instance.get(), static_cast<std::uint32_t>(count));
        at += count;
    }
    if (pattern.leftOnInput)
        out.left = shared;
    return out;
}

// The first frame at which two signals differ, or -1.
std::ptrdiff_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const auto at = std::mismatch(a.begin(), a.end(), b.begin(),
                                  [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; });
    return at.first == a.end() ? -1 : at.first - a.begin();
}

// Every control to a value anywhere in its range (whole numbers for the
// integer ones).
void moveControls(PluginInstance& instance, std::mt19937& random)
{
    for (const ControlSpec& control : ControlTable) {
        float value = std::uniform_real_distribution<float>(control.minimum, control.maximum)(random);
        if (control.integer)
            value = std::round(value);
        instance.controls[control.port - hostFirstControlPort] = value;
    }
}

TEST(HostMatrix, EveryRateAndBlockPatternGivesTheSameBoundedAudio)
{
    Lv2Host host;
    ASSERT_NE(host.plugin(), nullptr);
    const std::vector<BlockPattern> patterns = blockPatterns();
    const std::vector<float> input = noise(signalFrames, 1, 1.0f);

    for (const double rate : rates) {
        SCOPED_TRACE(rate);
        std::unique_ptr<PluginInstance> instance = host.instantiate(rate);
        ASSERT_TRUE(instance && instance->valid());
        setBusyControls(*instance);
        instance->activate();
        const Output reference = runPass(*instance, input, {"one block", {signalFrames}});
        float peak = 0.0f;
        for (std::size_t i = 0; i < signalFrames; ++i) {
            ASSERT_TRUE(std::isfinite(reference.left[i]) && std::isfinite(reference.right[i])) << i;
            peak = std::max({peak, std::fabs(reference.left[i]), std::fabs(reference.right[i])});
        }
        ASSERT_LE(peak, outputBound);
        // The dry signal is the same on both sides; the panned echoes make
        // them differ once the first tap sounds.
        std::size_t echoed = 0;
        for (std::size_t i = 0; i < signalFrames; ++i)
            echoed += reference.left[i] != reference.right[i] ? 1 : 0;
        ASSERT_GT(echoed, signalFrames / 2);

        // Still controls: every pattern, after a deactivate and an
        // activate, gives the reference.
        for (const BlockPattern& pattern : patterns) {
            SCOPED_TRACE(pattern.name);
            instance->deactivate();
            instance->activate();
            const Output pass = runPass(*instance, input, pattern);
            EXPECT_EQ(firstDifference(pass.left, reference.left), -1);
            EXPECT_EQ(firstDifference(pass.right, reference.right), -1);
        }

        // Moving controls: new values before every block, blocks of
        // changing size, now and then in place, and a deactivate and
        // activate every so often.
        std::vector<std::size_t> sizes;
        for (const BlockPattern& pattern : patterns)
            sizes.insert(sizes.end(), pattern.sizes.begin(), pattern.sizes.end());
        std::mt19937 random(static_cast<std::uint32_t>(rate));
        std::vector<float> shared(8192);
        std::vector<float> left(8192);
        std::vector<float> right(8192);
        std::size_t moved = 0;
        std::vector<float> minimum(hostPortCount), maximum(hostPortCount);
        lilv_plugin_get_port_ranges_float(host.plugin(), minimum.data(), maximum.data(), nullptr);
        for (int block = 0; block < 240; ++block) {
            if (block % 60 == 59) {
                instance->deactivate();
                instance->activate();
            }
            moveControls(*instance, random);
            // Bypassed for two blocks in seven, so fades start and turn
            // round at every block size.
            instance->enabled = block % 7 < 2 ? 0.0f : 1.0f;
            const std::size_t count = sizes[static_cast<std::size_t>(block) % sizes.size()];
            const bool inPlace = block % 3 == 0;
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(moved % (signalFrames - 8192)), count,
                        shared.begin());
            instance->connect(0, shared.data());
            instance->connect(1, inPlace ? shared.data() : left.data());
            instance->connect(2, right.data());
            lilv_instance_run(instance->get(), static_cast<std::uint32_t>(count));
            const float* outLeft = inPlace ? shared.data() : left.data();
            const auto bounded = [](float x) { return std::isfinite(x) && std::fabs(x) <= outputBound; };
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_TRUE(bounded(outLeft[i]) && bounded(right[i]))
                    << "block " << block << ", frame " << i << ": " << outLeft[i] << ", " << right[i];
            for (std::size_t place = 0; place < hostOutputCount; ++place) {
                const std::size_t port = hostFirstOutputPort + place;
                ASSERT_GE(instance->outputs[place], minimum[port]) << "block " << block << ", port " << port;
                ASSERT_LE(instance->outputs[place], maximum[port]) << "block " << block << ", port " << port;
            }
            moved += count;
        }
        instance->deactivate();
    }
}

} // namespace
} // namespace tessavane

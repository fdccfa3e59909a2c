// Control changes reach the sound without clicks, and the control ports
// behave for a host as they should: late connections, NaNs and values out
// of range.

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lv2_host.h"

namespace tessavane {
namespace {

constexpr double rate = 48000.0;
constexpr std::size_t blockSize = 512;
// 100 ms: long enough for the 20 ms smoothers and 30 ms head fades to
// finish inside the window that follows a change.
constexpr std::size_t window = 4800;
// After 3 s the 35 % feedback has died down to a steady state; the odd
// frame keeps the change away from a block boundary of the first run.
constexpr std::size_t changeFrame = 3 * 48000 + 37;
constexpr std::size_t totalFrames = changeFrame + 3 * window;

// 233 Hz has no whole number of periods in any tap delay, so moving a
// head changes the phase of what it reads.
std::vector<float> sine(std::size_t frames)
{
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 233.0 * static_cast<double>(i) / rate));
    return samples;
}

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

bool sameBits(const Stereo& a, const Stereo& b)
{
    return a.left.size() == b.left.size() && a.right.size() == b.right.size() &&
           std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)) == 0 &&
           std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)) == 0;
}

using PortSetup = std::function<void(PluginInstance&)>;

// Runs the sine through a fresh instance: `beforeActivate` sets up the
// ports, `atChange` acts between the runs before and from `change`.
Stereo render(Lv2Host& host, std::size_t change, std::size_t frames, const PortSetup& beforeActivate,
              const PortSetup& atChange)
{
    std::unique_ptr<PluginInstance> plugin = host.instantiate(rate);
    EXPECT_NE(plugin, nullptr);
    if (!plugin)
        return {};
    plugin->input = sine(frames);
    beforeActivate(*plugin);
    plugin->activate();
    plugin->run(change, blockSize);
    atChange(*plugin);
    plugin->run(frames - change, blockSize);
    return {plugin->left, plugin->right};
}

const PortSetup nothing = [](PluginInstance&) {};

double largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    for (std::size_t i = from; i < to; ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(samples[i]) - samples[i - 1]));
    return largest;
}

double largestDifference(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    for (std::size_t i = from; i < to; ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(a[i]) - b[i]));
    return largest;
}

struct GlideCase {
    const char* symbol;
    float value; // the default is the value before the change
};

class ControlGlide : public ::testing::TestWithParam<GlideCase> {
protected:
    Lv2Host host;
};

// A jump would show as one sample-to-sample step far larger than the
// signal's own steepest slope. The slope itself may grow legitimately when
// the change makes the output louder, so the steps while the change glides
// in are compared with the steady state on either side of it.
TEST_P(ControlGlide, ChangeShowsNoStep)
{
    const GlideCase& c = GetParam();
    const Stereo changed =
        render(host, changeFrame, totalFrames, nothing, [&](PluginInstance& p) { p.control(c.symbol) = c.value; });
    const Stereo unchanged = render(host, changeFrame, totalFrames, nothing, nothing);
    ASSERT_EQ(changed.left.size(), totalFrames);

    const std::size_t settledFrom = changeFrame + 2 * window;
    double largestChange = 0.0;
    double largestAllowance = 0.0;
    for (auto channel : {&Stereo::left, &Stereo::right}) {
        const std::vector<float>& out = changed.*channel;
        const double before = largestStep(out, changeFrame - window, changeFrame);
        const double during = largestStep(out, changeFrame, changeFrame + window);
        const double settled = largestStep(out, settledFrom, settledFrom + window);
        const double allowance = 1.5 * std::max(before, settled);
        EXPECT_LE(during, allowance) << "before " << before << ", settled " << settled;
        largestChange =
            std::max(largestChange, largestDifference(out, unchanged.*channel, settledFrom, settledFrom + window));
        largestAllowance = std::max(largestAllowance, allowance);
    }
    // The change moves the output by far more than the allowance, so had it
    // arrived as a jump the check above would have seen it.
    EXPECT_GT(largestChange, 3.0 * largestAllowance);
}

INSTANTIATE_TEST_SUITE_P(Controls, ControlGlide,
                         ::testing::Values(GlideCase{"tempo", 100.0f}, GlideCase{"t2Time", 9.0f},
                                           GlideCase{"t1Level", 20.0f}, GlideCase{"t1Pan", 50.0f},
                                           GlideCase{"mix", 20.0f}),
                         [](const ::testing::TestParamInfo<GlideCase>& info) {
                             return std::string(info.param.symbol);
                         });

constexpr std::size_t dispatchChange = 9600;
constexpr std::size_t dispatchFrames = 60000;

std::uint32_t portOf(PluginInstance& plugin, const char* symbol)
{
    return hostFirstControlPort + static_cast<std::uint32_t>(&plugin.control(symbol) - plugin.controls.data());
}

// A port the host connects only after activate reaches its setter at the
// next run, exactly as a change of a connected port would.
TEST(HostControlDispatch, PortConnectedAfterActivateActsAtNextRun)
{
    Lv2Host host;
    const Stereo late = render(
        host, dispatchChange, dispatchFrames, [](PluginInstance& p) { p.connect(portOf(p, "mix"), nullptr); },
        [](PluginInstance& p) {
            p.control("mix") = 0.0f;
            p.connect(portOf(p, "mix"), &p.control("mix"));
        });
    const Stereo changed =
        render(host, dispatchChange, dispatchFrames, nothing, [](PluginInstance& p) { p.control("mix") = 0.0f; });
    const Stereo neverConnected = render(
        host, dispatchChange, dispatchFrames, [](PluginInstance& p) { p.connect(portOf(p, "mix"), nullptr); },
        [](PluginInstance& p) { p.control("mix") = 0.0f; });
    EXPECT_TRUE(sameBits(late, changed));
    EXPECT_FALSE(sameBits(late, neverConnected));
}

// NaNs of every kind in every port leave the previous settings in force.
TEST(HostControlDispatch, NanKeepsThePreviousSetting)
{
    Lv2Host host;
    const PortSetup moved = [](PluginInstance& p) {
        p.control("mix") = 80.0f;
        p.control("t1Level") = 30.0f;
        p.control("t2Time") = 3.0f;
    };
    const float nans[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::signaling_NaN()};
    const Stereo withNans = render(host, dispatchChange, dispatchFrames, moved, [&](PluginInstance& p) {
        for (std::size_t row = 0; row < hostControlCount; ++row)
            p.controls[row] = nans[row % 3];
    });
    const Stereo reference = render(host, dispatchChange, dispatchFrames, moved, nothing);
    EXPECT_TRUE(sameBits(withNans, reference));
}

struct ClampCase {
    const char* symbol;
    float outOfRange;
    float clamped;
};

class ControlClamp : public ::testing::TestWithParam<ClampCase> {
protected:
    Lv2Host host;
};

TEST_P(ControlClamp, ValueOutOfRangeActsAsTheNearestLimit)
{
    const ClampCase& c = GetParam();
    const auto setTo = [&](float value) { return [&c, value](PluginInstance& p) { p.control(c.symbol) = value; }; };
    const Stereo outside = render(host, dispatchChange, dispatchFrames, nothing, setTo(c.outOfRange));
    const Stereo limit = render(host, dispatchChange, dispatchFrames, nothing, setTo(c.clamped));
    const Stereo unchanged = render(host, dispatchChange, dispatchFrames, nothing, nothing);
    EXPECT_TRUE(sameBits(outside, limit));
    // The limit is audible, so the comparison above means something.
    EXPECT_FALSE(sameBits(outside, unchanged));
}

constexpr float infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Ranges, ControlClamp,
                         ::testing::Values(ClampCase{"t1Level", 250.0f, 100.0f}, ClampCase{"t1Pan", -infinity, -100.0f},
                                           ClampCase{"mix", 1e9f, 100.0f}, ClampCase{"tempo", 10.0f, 40.0f},
                                           ClampCase{"tempo", infinity, 300.0f}, ClampCase{"fbTime", 99.0f, 22.0f},
                                           ClampCase{"t2Time", -5.0f, 0.0f}, ClampCase{"input", -3.0f, 0.0f},
                                           ClampCase{"feedback", 400.0f, 100.0f}),
                         [](const ::testing::TestParamInfo<ClampCase>& info) {
                             return std::string(info.param.symbol) + "_" + std::to_string(info.index);
                         });

} // namespace
} // namespace tessavane

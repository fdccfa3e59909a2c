// The plug-in driven as a host drives it: echoes on their samples, block
// sizes that do not matter, the caller's floating-point state kept, the
// LV2 life cycle, and the C entry points with the features hosts hand in.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "plugin/lv2_interface.h"
#include "plugin/tap_delay_plugin.h"
#include "support/lv2_host.h"

namespace tessavane {
namespace {

// The gain pair of a pan control value: left cos, right sin of
// (pan/100 + 1) * pi/4.
struct PanGains {
    double left;
    double right;
};

PanGains panGains(double pan)
{
    const double angle = (pan / 100.0 + 1.0) * M_PI / 4.0;
    return {std::cos(angle), std::sin(angle)};
}

// Index of the first frame where `actual` and `expected` differ by more
// than `tolerance`, or the length when none does.
std::size_t firstMismatch(const std::vector<float>& actual, const std::vector<double>& expected, double tolerance)
{
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
            return i;
    return expected.size();
}

class EchoTiming : public ::testing::TestWithParam<double> {
protected:
    Lv2Host host;
};

// An impulse through the default taps plus an audible tap 4, with the
// feedback head at "1/2 T" (2/3 s at 120 BPM) so that no return of the loop
// meets a tap within the 1.75 s looked at. Every sample of both outputs is
// checked against the sum of all paths: dry, each tap, and each trip around
// the feedback loop heard through each tap.
TEST_P(EchoTiming, ImpulseEchoesLandOnTheirSamples)
{
    const double rate = GetParam();
    std::unique_ptr<PluginInstance> plugin = host.instantiate(rate);
    ASSERT_NE(plugin, nullptr);
    plugin->control("t4Level") = 40.0f;
    plugin->control("fbTime") = 11.0f;
    plugin->activate();
    const auto frames = static_cast<std::size_t>(1.75 * rate);
    plugin->input = {1.0f};
    plugin->run(frames, 4096);

    // Defaults: tempo 120, every tap "1/8", so tap k sits k quarter seconds
    // back; levels 80, 65, 50 and the 40 set above; pans -50, 50, -25, 25;
    // feedback 35 %, mix 50.
    const double levels[4] = {0.8, 0.65, 0.5, 0.4};
    const double pans[4] = {-50.0, 50.0, -25.0, 25.0};
    const auto tapDelay = [&](std::size_t k) { return static_cast<std::size_t>(static_cast<double>(k) * rate / 4.0); };
    const auto feedbackDelay = static_cast<std::size_t>(2.0 * rate / 3.0);
    const double feedback = 0.35;
    const double dry = std::cos(M_PI / 4.0);
    const double wet = std::sin(M_PI / 4.0);

    // The first arrivals by name: each tap alone, then the feedback head's
    // first return heard through each tap.
    for (std::size_t k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        const PanGains pan = panGains(pans[k - 1]);
        const double tap = wet * levels[k - 1];
        EXPECT_NEAR(plugin->left[tapDelay(k)], tap * pan.left, 1e-6);
        EXPECT_NEAR(plugin->right[tapDelay(k)], tap * pan.right, 1e-6);
        EXPECT_NEAR(plugin->left[feedbackDelay + tapDelay(k)], feedback * tap * pan.left, 1e-6);
        EXPECT_NEAR(plugin->right[feedbackDelay + tapDelay(k)], feedback * tap * pan.right, 1e-6);
    }

    std::vector<double> left(frames, 0.0), right(frames, 0.0);
    left[0] = right[0] = dry;
    for (std::size_t trip = 0; trip * feedbackDelay < frames; ++trip) {
        const double written = std::pow(feedback, static_cast<double>(trip));
        for (std::size_t k = 1; k <= 4; ++k) {
            const std::size_t at = trip * feedbackDelay + tapDelay(k);
            if (at >= frames)
                continue;
            const PanGains pan = panGains(pans[k - 1]);
            left[at] += wet * written * levels[k - 1] * pan.left;
            right[at] += wet * written * levels[k - 1] * pan.right;
        }
    }
    const std::size_t leftMismatch = firstMismatch(plugin->left, left, 1e-6);
    EXPECT_EQ(leftMismatch, frames) << "left " << plugin->left[leftMismatch] << " expected " << left[leftMismatch];
    const std::size_t rightMismatch = firstMismatch(plugin->right, right, 1e-6);
    EXPECT_EQ(rightMismatch, frames) << "right " << plugin->right[rightMismatch] << " expected "
                                     << right[rightMismatch];
}

INSTANTIATE_TEST_SUITE_P(Rates, EchoTiming, ::testing::Values(44100.0, 48000.0, 96000.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return std::to_string(static_cast<int>(info.param));
                         });

// Noise-like input through every module kind, with control changes at
// frames where both block sizes start a block.
std::vector<float> renderWithBlocks(Lv2Host& host, std::size_t blockSize)
{
    std::unique_ptr<PluginInstance> plugin = host.instantiate(48000.0);
    EXPECT_NE(plugin, nullptr);
    if (!plugin)
        return {};
    constexpr std::size_t segment = 8 * 4096;
    constexpr std::size_t segments = 4;
    plugin->input.resize(segment * segments);
    std::uint32_t seed = 12345;
    for (float& x : plugin->input) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<std::int32_t>(seed)) * 0x1p-32f;
    }
    plugin->control("t1Module") = 1.0f;
    plugin->control("t2Module") = 2.0f;
    plugin->control("t3Module") = 3.0f;
    plugin->control("t4Module") = 4.0f;
    plugin->control("t4Level") = 60.0f;
    plugin->activate();

    plugin->run(segment, blockSize);
    plugin->control("tempo") = 97.0f;
    plugin->control("t1Note") = 2.0f;
    plugin->run(segment, blockSize);
    plugin->control("t2Time") = 3.0f;
    plugin->control("mix") = 80.0f;
    plugin->control("t3Module") = 1.0f;
    plugin->run(segment, blockSize);
    plugin->control("feedback") = 90.0f;
    plugin->control("t4Amount") = 80.0f;
    plugin->run(segment, blockSize);

    std::vector<float> both = plugin->left;
    both.insert(both.end(), plugin->right.begin(), plugin->right.end());
    return both;
}

TEST(BlockSize, OneFrameAndFullBlocksGiveIdenticalOutput)
{
    Lv2Host host;
    const std::vector<float> single = renderWithBlocks(host, 1);
    const std::vector<float> full = renderWithBlocks(host, 4096);
    ASSERT_EQ(single.size(), full.size());
    ASSERT_FALSE(single.empty());
    EXPECT_EQ(std::memcmp(single.data(), full.data(), single.size() * sizeof(float)), 0);
}

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned int defaultCsr = 0x1F80; // all exceptions masked, round to nearest
constexpr unsigned int flushToZero = 0x8000;
constexpr unsigned int denormalsAreZero = 0x0040;
constexpr unsigned int roundTowardZero = 0x6000;
constexpr unsigned int inexactFlag = 0x0020;

class FloatingPointMode : public ::testing::TestWithParam<unsigned int> {
protected:
    Lv2Host host;
};

// Whatever mode the caller runs in, the plug-in computes with denormals
// flushed (a denormal input comes out as exact zero) and hands the mode
// back unchanged, status flags included.
TEST_P(FloatingPointMode, RunRestoresTheCallersState)
{
    std::unique_ptr<PluginInstance> plugin = host.instantiate(48000.0);
    ASSERT_NE(plugin, nullptr);
    plugin->activate();
    std::vector<float> input(256, 1e-40f);
    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    plugin->connect(0, input.data());
    plugin->connect(1, left.data());
    plugin->connect(2, right.data());
    // A switch holding a NaN is read on the caller's thread too: comparing it
    // must leave no exception flag behind.
    float notANumber = std::numeric_limits<float>::quiet_NaN();
    plugin->connect(41, &notANumber);

    const unsigned int original = _mm_getcsr();
    _mm_setcsr(GetParam());
    lilv_instance_run(plugin->get(), 256);
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(original);

    EXPECT_EQ(after, GetParam());
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;
        ASSERT_EQ(right[i], 0.0f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FloatingPointMode,
                         ::testing::Values(defaultCsr, defaultCsr | flushToZero, defaultCsr | denormalsAreZero,
                                           defaultCsr | flushToZero | denormalsAreZero, defaultCsr | roundTowardZero,
                                           defaultCsr | inexactFlag));
#endif

// Calls that process nothing leave the outputs and the delay line alone:
// a run with the right output unconnected, and a run of 0 frames.
struct IdleRunCase {
    const char* name;
    bool rightConnected;
    std::uint32_t frames;
};

class IdleRun : public ::testing::TestWithParam<IdleRunCase> {
protected:
    Lv2Host host;
};

TEST_P(IdleRun, WritesNothingAndLeavesTheLineUntouched)
{
    const IdleRunCase& c = GetParam();
    std::unique_ptr<PluginInstance> plugin = host.instantiate(48000.0);
    ASSERT_NE(plugin, nullptr);
    plugin->activate();
    constexpr float sentinel = 7.0f;
    plugin->input = {1.0f};
    plugin->input.resize(256, 0.0f);
    plugin->left.assign(256, sentinel);
    plugin->right.assign(256, sentinel);
    plugin->connect(0, plugin->input.data());
    plugin->connect(1, plugin->left.data());
    plugin->connect(2, c.rightConnected ? plugin->right.data() : nullptr);
#if defined(__x86_64__) || defined(__i386__)
    const unsigned int before = _mm_getcsr();
#endif
    lilv_instance_run(plugin->get(), c.frames);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(_mm_getcsr(), before);
#endif
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(plugin->left[i], sentinel) << i;
        ASSERT_EQ(plugin->right[i], sentinel) << i;
    }

    // The impulse now enters at frame 0 of a real run; had the idle call
    // written it or advanced the line, tap 1 would sound elsewhere.
    plugin->run(13000, 512);
    const double tap1 = 0.8 * panGains(-50.0).left * std::sin(M_PI / 4.0);
    for (std::size_t i = 1; i < 13000; ++i)
        ASSERT_NEAR(plugin->left[i], i == 12000 ? tap1 : 0.0, 1e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(Calls, IdleRun,
                         ::testing::Values(IdleRunCase{"RightOutputUnconnected", false, 256},
                                           IdleRunCase{"ZeroFrames", true, 0}),
                         [](const ::testing::TestParamInfo<IdleRunCase>& info) { return info.param.name; });

// deactivate keeps the delay memory; only activate clears it.
struct LifecycleCase {
    const char* name;
    bool activateAgain;
    bool echoHeard;
};

class Lifecycle : public ::testing::TestWithParam<LifecycleCase> {
protected:
    Lv2Host host;
};

TEST_P(Lifecycle, DelayMemoryAcrossDeactivate)
{
    const LifecycleCase& c = GetParam();
    std::unique_ptr<PluginInstance> plugin = host.instantiate(48000.0);
    ASSERT_NE(plugin, nullptr);
    plugin->activate();
    plugin->input = {1.0f};
    plugin->run(100);
    plugin->deactivate();
    if (c.activateAgain)
        plugin->activate();
    plugin->run(12900, 512);
    const double tap1 = 0.8 * panGains(-50.0).left * std::sin(M_PI / 4.0);
    EXPECT_NEAR(plugin->left[12000], c.echoHeard ? tap1 : 0.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Calls, Lifecycle,
                         ::testing::Values(LifecycleCase{"DeactivateKeepsTheEchoes", false, true},
                                           LifecycleCase{"ActivateClearsThem", true, false}),
                         [](const ::testing::TestParamInfo<LifecycleCase>& info) { return info.param.name; });

// A URID map that records what it is asked, ids counting from 1.
struct RecordingMap {
    std::vector<std::string> uris;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle handle, const char* uri) {
                         auto& self = *static_cast<RecordingMap*>(handle);
                         self.uris.emplace_back(uri);
                         return static_cast<LV2_URID>(self.uris.size());
                     }};
    LV2_Feature feature{LV2_URID__map, &map};
};

LV2_Handle instantiateDirectly(const LV2_Feature* const* features, double rate = 48000.0)
{
    return pluginDescriptor().instantiate(&pluginDescriptor(), rate, TESSAVANE_BUNDLE_DIR, features);
}

TEST(Instantiate, RefusesHostsWithoutAUsableUridMap)
{
    LV2_URID_Map noFunction{nullptr, nullptr};
    const LV2_Feature withoutFunction{LV2_URID__map, &noFunction};
    const LV2_Feature withoutData{LV2_URID__map, nullptr};
    RecordingMap recording;
    const LV2_Feature otherFeature{LV2_URID__unmap, &recording.map};

    EXPECT_EQ(instantiateDirectly(nullptr), nullptr);
    const LV2_Feature* const none[] = {nullptr};
    EXPECT_EQ(instantiateDirectly(none), nullptr);
    const LV2_Feature* const lacking[] = {&otherFeature, nullptr};
    EXPECT_EQ(instantiateDirectly(lacking), nullptr);
    const LV2_Feature* const nullData[] = {&withoutData, nullptr};
    EXPECT_EQ(instantiateDirectly(nullData), nullptr);
    const LV2_Feature* const nullFunction[] = {&withoutFunction, nullptr};
    EXPECT_EQ(instantiateDirectly(nullFunction), nullptr);
    EXPECT_TRUE(recording.uris.empty());
}

TEST(Instantiate, RefusesRatesThatAreNotPositiveAndFinite)
{
    RecordingMap recording;
    const LV2_Feature* const features[] = {&recording.feature, nullptr};
    for (const double rate :
         {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), 1e300 /* no float holds it */}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(instantiateDirectly(features, rate), nullptr);
    }
}

// A feature without a URI is passed over; the map behind it is found and
// asked for the MIDI event type first, then the sequence type.
TEST(Instantiate, MapsMidiEventThenSequence)
{
    RecordingMap recording;
    const LV2_Feature unnamed{nullptr, nullptr};
    const LV2_Feature* const features[] = {&unnamed, &recording.feature, nullptr};
    LV2_Handle handle = instantiateDirectly(features);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(recording.uris, (std::vector<std::string>{LV2_MIDI__MidiEvent, LV2_ATOM__Sequence}));
    const auto* plugin = static_cast<const TapDelayPlugin*>(handle);
    EXPECT_EQ(plugin->midiEventUrid, 1u);
    EXPECT_EQ(plugin->sequenceUrid, 2u);
    pluginDescriptor().cleanup(handle);
}

// The shared library itself, as a host opens it.
TEST(Descriptor, LibraryHandsOutOneDescriptor)
{
    void* library = dlopen(TESSAVANE_BUNDLE_DIR "/tessavane.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* first = entry(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->URI, pluginUri);
    EXPECT_EQ(entry(1), nullptr);
    EXPECT_EQ(entry(UINT32_MAX), nullptr);
    dlclose(library);
}

// No extension interface is offered, and a null handle is not an instance.
TEST(Descriptor, NullAnswersAndNullHandles)
{
    for (const char* uri : {LV2_STATE__interface, LV2_WORKER__interface, LV2_OPTIONS__interface, ""})
        EXPECT_EQ(pluginDescriptor().extension_data(uri), nullptr) << uri;
    pluginDescriptor().cleanup(nullptr);
}

// Ports past the last one are ignored; every real port is stored.
TEST(Descriptor, ConnectBeyondTheLastPortChangesNothing)
{
    RecordingMap recording;
    const LV2_Feature* const features[] = {&recording.feature, nullptr};
    LV2_Handle handle = instantiateDirectly(features);
    ASSERT_NE(handle, nullptr);
    const auto* plugin = static_cast<const TapDelayPlugin*>(handle);
    std::vector<float> buffers(hostPortCount);
    for (std::uint32_t port = 0; port < hostPortCount; ++port)
        pluginDescriptor().connect_port(handle, port, &buffers[port]);

    float stray = 0.0f;
    for (const std::uint32_t port : {61u, 1000u, UINT32_MAX})
        pluginDescriptor().connect_port(handle, port, &stray);

    EXPECT_EQ(plugin->inputBuffer, &buffers[0]);
    EXPECT_EQ(plugin->outputBuffers[0], &buffers[1]);
    EXPECT_EQ(plugin->outputBuffers[1], &buffers[2]);
    for (std::size_t row = 0; row < hostControlCount; ++row)
        EXPECT_EQ(plugin->controlPorts[row], &buffers[hostFirstControlPort + row]) << row;
    EXPECT_EQ(static_cast<const void*>(plugin->midiSequence), &buffers[hostMidiPort]);
    pluginDescriptor().cleanup(handle);
}

} // namespace
} // namespace tessavane

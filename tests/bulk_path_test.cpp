// The bulk path of the block processor must produce exactly what the plain
// frame-by-frame path produces, bit for bit, whatever the settings, the
// block sizes, the control moves and the MIDI.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/control_input.h"
#include "engine/midi_input.h"
#include "engine/tap_delay_engine.h"
#include "params/module_kind.h"
#include "plugin/tap_delay_plugin.h"

namespace {

using tessavane::TapDelayEngine;
using tessavane::TapDelayPlugin;

// Differences are reported by frame, so a failure says where the paths part.
void expectSameBits(const std::vector<float>& bulk, const std::vector<float>& reference, std::uint64_t block)
{
    for (std::size_t i = 0; i < bulk.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(bulk[i]), std::bit_cast<std::uint32_t>(reference[i]))
            << "block " << block << " frame " << i << ": " << bulk[i] << " vs " << reference[i];
}

// Two instances, one run through the bulk path and one frame by frame. MIDI
// reaches their engines the way the plug-in delivers it, chords included.
struct Twins {
    std::unique_ptr<TapDelayPlugin> bulk = std::make_unique<TapDelayPlugin>();
    std::unique_ptr<TapDelayPlugin> reference = std::make_unique<TapDelayPlugin>();

    explicit Twins(float rate)
    {
        bulk->processor.engine.prepare(rate);
        reference->processor.engine.prepare(rate);
    }

    template <class Change> void both(Change&& change)
    {
        change(bulk->processor.engine);
        change(reference->processor.engine);
    }

    void sendMidi(const std::uint8_t message[3])
    {
        applyMidiMessage(bulk->processor.engine, bulk->processor.chord, message);
        applyMidiMessage(reference->processor.engine, reference->processor.chord, message);
    }

    // One block through each path; the outputs must agree bit for bit.
    void processAndCompare(const std::vector<float>& input, std::uint64_t block)
    {
        const std::uint64_t frames = input.size();
        for (auto* out : {&bulkLeft, &bulkRight, &referenceLeft, &referenceRight})
            out->assign(frames, 0.0f);
        bulk->processor.engine.processBlock(input.data(), bulkLeft.data(), bulkRight.data(), frames);
        reference->processor.engine.processBlockPerSample(input.data(), referenceLeft.data(), referenceRight.data(),
                                                          frames);
        expectSameBits(bulkLeft, referenceLeft, block);
        expectSameBits(bulkRight, referenceRight, block);
    }

    std::vector<float> bulkLeft, bulkRight, referenceLeft, referenceRight;
};

struct Scenario {
    const char* name;
    float rate;
    std::uint32_t seed;
    double controlMoveChance;
    double midiChance;
    double bypassSwitchChance = 0.0;
};

class BulkPathTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(BulkPathTest, MatchesFrameByFrameBitForBit)
{
    const Scenario& scenario = GetParam();
    std::mt19937 random(scenario.seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<std::uint32_t> blockSize(1, 700);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);

    Twins twins(scenario.rate);
    std::vector<float> input;
    for (std::uint64_t block = 0; block < 600; ++block) {
        if (chance(random) < scenario.controlMoveChance) {
            const std::size_t row = random() % tessavane::controlCount;
            const auto& parameter = tessavane::ParameterTable[row];
            std::uniform_real_distribution<float> value(parameter.minimum - 2.0f, parameter.maximum + 2.0f);
            const float v = value(random);
            twins.both([&](TapDelayEngine& p) { applyControl(p, row, v); });
        }
        if (chance(random) < scenario.midiChance) {
            const std::uint8_t statuses[] = {0x90, 0x80, 0xB0};
            std::uint8_t message[3] = {static_cast<std::uint8_t>(statuses[random() % 3] | (random() % 2)),
                                       static_cast<std::uint8_t>(random() % 128),
                                       static_cast<std::uint8_t>(random() % 128)};
            if ((message[0] & 0xF0) == 0xB0)
                message[1] = static_cast<std::uint8_t>(16 + random() % 16 + (random() % 20 == 0 ? 104 - 16 : 0));
            twins.sendMidi(message);
        }
        if (scenario.bypassSwitchChance > 0.0 && chance(random) < scenario.bypassSwitchChance) {
            const bool enabled = !twins.bulk->processor.engine.bypass.enabled;
            twins.both([&](TapDelayEngine& p) { p.setEnabled(enabled); });
        }
        const std::uint32_t frames = blockSize(random);
        input.resize(frames);
        // Bursts of noise between stretches of silence, so echoes, modules
        // and silence all meet the bulk path.
        const bool silent = chance(random) < 0.5;
        for (float& x : input)
            x = silent ? 0.0f : 0.5f * sample(random);

        twins.processAndCompare(input, block);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BulkPathTest,
                         ::testing::Values(Scenario{"Settled48k", 48000.0f, 1, 0.02, 0.0},
                                           Scenario{"BusyControls48k", 48000.0f, 2, 0.5, 0.0},
                                           Scenario{"Midi44k", 44100.0f, 3, 0.1, 0.4},
                                           Scenario{"Busy96k", 96000.0f, 4, 0.3, 0.3},
                                           Scenario{"LowRate", 2000.0f, 5, 0.3, 0.3},
                                           Scenario{"Bypass48k", 48000.0f, 6, 0.05, 0.1, 0.2},
                                           Scenario{"BypassBusy44k", 44100.0f, 7, 0.4, 0.3, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Head fades at the edges of what the bulk path may read: from a length
// shorter than a stretch to a long one, and, just after a reset has emptied
// the history, from a length beyond it to one within it. A low rate keeps
// the shortest note value at 33 frames.
TEST(HeadFadeEdges, MatchFrameByFrameBitForBit)
{
    Twins twins(2000.0f);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> input(100);
    std::uint64_t block = 0;
    const auto play = [&](std::uint64_t blocks) {
        for (const std::uint64_t end = block + blocks; block < end; ++block) {
            for (float& x : input)
                x = sample(random);
            twins.processAndCompare(input, block);
        }
    };
    const auto setTimes = [&twins](float time) {
        twins.both([time](TapDelayEngine& p) {
            for (std::size_t tap = 0; tap < tessavane::tapCount; ++tap) {
                p.setTapLevel(tap, 100.0f);
                p.setTapTime(tap, time);
            }
        });
    };
    twins.both([](TapDelayEngine& p) { p.setTempo(300.0f); });
    setTimes(0.0f);
    play(40);
    setTimes(16.0f);
    play(60);
    const std::uint8_t allSoundOff[3] = {0xB0, 120, 0};
    twins.sendMidi(allSoundOff);
    play(4);
    setTimes(0.0f);
    play(20);
}

// Noise, then silence long enough for the line to empty and every module to
// come to rest, which the bulk path then skips; then the taps retune (the
// combs to loops far longer than before) and noise comes back. Whatever a
// skipped module would have done to its state while resting (the combs'
// buffers, the oscillator phase) must be done all the same.
class RestingModuleTest : public ::testing::TestWithParam<tessavane::ModuleKind> {};

TEST_P(RestingModuleTest, SkippedSilenceLeavesTheSameState)
{
    Twins twins(48000.0f);
    twins.both([](TapDelayEngine& p) {
        p.setFeedback(0.0f);
        for (std::size_t tap = 0; tap < tessavane::tapCount; ++tap) {
            p.setTapLevel(tap, 100.0f);
            p.setTapModule(tap, static_cast<float>(GetParam()));
            p.setTapAmount(tap, 0.0f);
            p.setTapOctave(tap, 7.0f);
        }
        p.resetEngine();
    });
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> input(500);
    std::uint64_t block = 0;
    const auto play = [&](double seconds, bool noise) {
        for (std::uint64_t end = block + static_cast<std::uint64_t>(seconds * 96.0); block < end; ++block) {
            for (float& x : input)
                x = noise ? sample(random) : 0.0f;
            twins.processAndCompare(input, block);
        }
    };
    play(0.5, true);
    play(6.0, false);
    twins.both([](TapDelayEngine& p) {
        for (std::size_t tap = 0; tap < tessavane::tapCount; ++tap)
            p.setTapOctave(tap, 0.0f);
    });
    play(0.5, false);
    play(1.0, true);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RestingModuleTest,
                         ::testing::Values(tessavane::ModuleKind::Ladder, tessavane::ModuleKind::RingMod,
                                           tessavane::ModuleKind::Comb, tessavane::ModuleKind::OddComb),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

// A single impulse reaching a resting module at a block's edge: on the last
// frame of a block, the module wakes with one sample in its state that the
// next block's rest test must see; on the first frame of the next block or a
// frame before the end, the impulse meets the test inside a block. Tap 1
// alone, at "1/8" and 120 BPM, so the impulse reaches it at frame 12 000.
struct BlockEdgeCase {
    tessavane::ModuleKind kind;
    std::int64_t arrivalBeforeBlockEnd; // 0: on the block's last frame
};

class ModuleWokenAtBlockEdgeTest : public ::testing::TestWithParam<BlockEdgeCase> {};

TEST_P(ModuleWokenAtBlockEdgeTest, RingsInTheBulkPathToo)
{
    constexpr std::size_t arrival = 12000;
    const BlockEdgeCase& edge = GetParam();
    Twins twins(48000.0f);
    twins.both([&edge](TapDelayEngine& p) {
        p.setFeedback(0.0f);
        p.setTapModule(0, static_cast<float>(edge.kind));
        p.setTapMix(0, 100.0f);
        for (std::size_t tap = 1; tap < tessavane::tapCount; ++tap)
            p.setTapLevel(tap, 0.0f);
        p.resetEngine();
    });
    std::vector<float> input(
        static_cast<std::size_t>(static_cast<std::int64_t>(arrival) + 1 + edge.arrivalBeforeBlockEnd));
    input[0] = 1.0f;
    twins.processAndCompare(input, 0);
    float peak = 0.0f;
    for (std::size_t i = arrival; i < input.size(); ++i)
        peak = std::max(peak, std::abs(twins.bulkLeft[i]));
    input.assign(512, 0.0f);
    for (std::uint64_t block = 1; block <= 20; ++block) {
        twins.processAndCompare(input, block);
        for (const float x : twins.bulkLeft)
            peak = std::max(peak, std::abs(x));
    }
    // The ring modulator passes the one sample on, at whatever the
    // oscillator's phase makes it; the others ring on.
    EXPECT_GT(peak, 0.001f) << "the echo through the module is not heard";
}

std::vector<BlockEdgeCase> blockEdgeCases()
{
    std::vector<BlockEdgeCase> cases;
    for (const auto kind : {tessavane::ModuleKind::Ladder, tessavane::ModuleKind::RingMod, tessavane::ModuleKind::Comb,
                            tessavane::ModuleKind::OddComb})
        for (const std::int64_t beforeEnd : {0, 1, -1})
            cases.push_back({kind, beforeEnd});
    return cases;
}

std::string blockEdgeName(const ::testing::TestParamInfo<BlockEdgeCase>& info)
{
    static constexpr const char* kinds[] = {"Off", "Ladder", "RingMod", "Comb", "OddComb"};
    const std::int64_t beforeEnd = info.param.arrivalBeforeBlockEnd;
    const char* edge = beforeEnd == 0 ? "OnLastFrame" : beforeEnd > 0 ? "BeforeLastFrame" : "OnNextBlocksFirstFrame";
    return std::string(kinds[static_cast<int>(info.param.kind)]) + edge;
}

INSTANTIATE_TEST_SUITE_P(KindsAndEdges, ModuleWokenAtBlockEdgeTest, ::testing::ValuesIn(blockEdgeCases()),
                         blockEdgeName);

} // namespace

// The bulk path of the block processor must produce exactly what the plain
// frame-by-frame path produces, bit for bit, whatever the settings, the
// block sizes, the control moves and the MIDI.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/tap_delay_plugin.h"
#include "params/parameter_table.h"

namespace {

using tessavane::TapDelayPlugin;

struct Twins {
    std::unique_ptr<TapDelayPlugin> bulk = std::make_unique<TapDelayPlugin>();
    std::unique_ptr<TapDelayPlugin> reference = std::make_unique<TapDelayPlugin>();

    explicit Twins(float rate)
    {
        bulk->prepare(rate);
        reference->prepare(rate);
    }

    template <class Change> void both(Change&& change)
    {
        change(*bulk);
        change(*reference);
    }
};

// Differences are reported by frame, so a failure says where the paths part.
void expectSameBits(const std::vector<float>& bulk, const std::vector<float>& reference, std::uint64_t block)
{
    for (std::size_t i = 0; i < bulk.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(bulk[i]), std::bit_cast<std::uint32_t>(reference[i]))
            << "block " << block << " frame " << i << ": " << bulk[i] << " vs " << reference[i];
}

struct Scenario {
    const char* name;
    float rate;
    std::uint32_t seed;
    double controlMoveChance;
    double midiChance;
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
    std::vector<float> bulkLeft, bulkRight, referenceLeft, referenceRight;
    for (std::uint64_t block = 0; block < 600; ++block) {
        if (chance(random) < scenario.controlMoveChance) {
            const auto& row = tessavane::ParameterTable[random() % tessavane::controlCount];
            std::uniform_real_distribution<float> value(row.minimum - 2.0f, row.maximum + 2.0f);
            const float v = value(random);
            twins.both([&](TapDelayPlugin& p) { (p.*row.setter)(v); });
        }
        if (chance(random) < scenario.midiChance) {
            const std::uint8_t statuses[] = {0x90, 0x80, 0xB0};
            std::uint8_t message[3] = {static_cast<std::uint8_t>(statuses[random() % 3] | (random() % 2)),
                                       static_cast<std::uint8_t>(random() % 128),
                                       static_cast<std::uint8_t>(random() % 128)};
            if ((message[0] & 0xF0) == 0xB0)
                message[1] = static_cast<std::uint8_t>(16 + random() % 16 + (random() % 20 == 0 ? 104 - 16 : 0));
            twins.both([&](TapDelayPlugin& p) { p.handleMidiMessage(message); });
        }
        const std::uint32_t frames = blockSize(random);
        input.resize(frames);
        // Bursts of noise between stretches of silence, so echoes, modules
        // and silence all meet the bulk path.
        const bool silent = chance(random) < 0.5;
        for (float& x : input)
            x = silent ? 0.0f : 0.5f * sample(random);
        for (auto* out : {&bulkLeft, &bulkRight, &referenceLeft, &referenceRight})
            out->assign(frames, 0.0f);

        const float* inputs[1] = {input.data()};
        float* bulkOutputs[2] = {bulkLeft.data(), bulkRight.data()};
        float* referenceOutputs[2] = {referenceLeft.data(), referenceRight.data()};
        twins.bulk->processBlock(inputs, bulkOutputs, frames);
        twins.reference->processBlockPerSample(inputs, referenceOutputs, frames);
        expectSameBits(bulkLeft, referenceLeft, block);
        expectSameBits(bulkRight, referenceRight, block);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BulkPathTest,
                         ::testing::Values(Scenario{"Settled48k", 48000.0f, 1, 0.02, 0.0},
                                           Scenario{"BusyControls48k", 48000.0f, 2, 0.5, 0.0},
                                           Scenario{"Midi44k", 44100.0f, 3, 0.1, 0.4},
                                           Scenario{"Busy96k", 96000.0f, 4, 0.3, 0.3},
                                           Scenario{"LowRate", 2000.0f, 5, 0.3, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

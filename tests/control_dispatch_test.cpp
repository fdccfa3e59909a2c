#include "processor/control_memory.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "engine/control_input.h"
#include "plugin/tap_delay_plugin.h"

namespace tessavane {
namespace {

using enum ModuleKind;

constexpr float infinity = std::numeric_limits<float>::infinity();

struct Call {
    std::size_t row;
    float value;
    bool operator==(const Call&) const = default;
};

void PrintTo(const Call& c, std::ostream* os)
{
    *os << "{row " << c.row << ", " << c.value << "}";
}

// Control ports holding their defaults, all connected, and a poll that
// records each setter call before making it.
class ControlDispatch : public ::testing::Test {
protected:
    std::unique_ptr<TapDelayPlugin> plugin = std::make_unique<TapDelayPlugin>();
    std::array<float, controlCount> ports{};

    void SetUp() override
    {
        for (std::size_t row = 0; row < controlCount; ++row) {
            ports[row] = ParameterTable[row].defaultValue;
            plugin->controlPorts[row] = &ports[row];
        }
    }

    std::vector<Call> poll()
    {
        std::vector<Call> calls;
        Processor& p = plugin->processor;
        for (std::size_t row = 0; row < controlCount; ++row)
            if (const float* port = plugin->controlPorts[row])
                if (const std::optional<float> value = p.controls.give(row, *port)) {
                    calls.push_back({row, *value});
                    applyControl(p.engine, row, *value);
                }
        return calls;
    }

    // What activation does before it resets the engine.
    std::vector<Call> forcedPoll()
    {
        plugin->processor.controls.forget();
        return poll();
    }

    void settle()
    {
        forcedPoll();
        ASSERT_TRUE(poll().empty());
    }
};

TEST(ParameterTableLayout, RowsArePortsInOrder)
{
    const char* const symbols[] = {"input", "fbTime", "feedback", "mix", "tempo"};
    for (std::size_t row = 0; row < controlCount; ++row)
        EXPECT_EQ(ParameterTable[row].port, row + firstControlPort);
    for (std::size_t row = 0; row < 5; ++row)
        EXPECT_STREQ(ParameterTable[row].symbol, symbols[row]);
    EXPECT_STREQ(ParameterTable[5].symbol, "t1Time");
    EXPECT_STREQ(ParameterTable[16].symbol, "t2Module");
    EXPECT_STREQ(ParameterTable[36].symbol, "t4Amount");
}

TEST_F(ControlDispatch, ActivationCallsEverySetterOnceInPortOrder)
{
    const std::vector<Call> calls = forcedPoll();
    ASSERT_EQ(calls.size(), controlCount);
    for (std::size_t row = 0; row < controlCount; ++row) {
        EXPECT_EQ(calls[row], (Call{row, ParameterTable[row].defaultValue}));
        EXPECT_TRUE(plugin->processor.controls.given(row).has_value());
        EXPECT_EQ(plugin->processor.controls.lastValue[row], ParameterTable[row].defaultValue);
    }
    EXPECT_TRUE(poll().empty());
}

TEST_F(ControlDispatch, AChangedPortCallsItsSetterOnce)
{
    settle();
    constexpr std::size_t t1Amount = 12;
    ports[t1Amount] = 60.0f;
    EXPECT_EQ(poll(), (std::vector<Call>{{t1Amount, 60.0f}}));
    EXPECT_EQ(plugin->processor.engine.taps[0].amount.target, 60.0f * 0.01f);
    EXPECT_TRUE(poll().empty());
}

struct ClampCase {
    std::size_t row;
    float port;
    float delivered;
};

TEST_F(ControlDispatch, ValuesAreClampedToTheRow)
{
    settle();
    const ClampCase cases[] = {
        {6, 250.0f, 100.0f},     // t1Level
        {7, -infinity, -100.0f}, // t1Pan
        {7, infinity, 100.0f},   // t1Pan
        {4, 10.0f, 40.0f},       // tempo
        {16, 1e30f, 4.0f},       // t2Module
        {9, -0.4f, 0.0f},        // t1Note
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.port);
        ports[c.row] = c.port;
        EXPECT_EQ(poll(), (std::vector<Call>{{c.row, c.delivered}}));
        EXPECT_EQ(plugin->processor.controls.lastValue[c.row], c.delivered);
    }
    EXPECT_EQ(plugin->processor.engine.taps[0].pan, 1.0f);
    EXPECT_EQ(plugin->processor.engine.taps[1].module, OddComb);
}

TEST_F(ControlDispatch, NotANumberIsIgnored)
{
    settle();
    constexpr std::size_t t1Level = 6;
    const float target = plugin->processor.engine.taps[0].level.target;
    const float nans[] = {
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::signaling_NaN(),
    };
    for (float nan : nans) {
        ports[t1Level] = nan;
        EXPECT_TRUE(poll().empty());
        EXPECT_EQ(plugin->processor.controls.lastValue[t1Level], 80.0f);
        EXPECT_EQ(plugin->processor.engine.taps[0].level.target, target);
    }
    // Nor does a NaN count as seen at activation.
    EXPECT_EQ(forcedPoll().size(), controlCount - 1);
    EXPECT_FALSE(plugin->processor.controls.given(t1Level).has_value());
    ports[t1Level] = 80.0f;
    EXPECT_EQ(poll(), (std::vector<Call>{{t1Level, 80.0f}}));
}

TEST_F(ControlDispatch, NegativeZeroEqualsZero)
{
    constexpr std::size_t input = 0;
    ports[input] = 0.0f;
    settle();
    ports[input] = -0.0f;
    EXPECT_TRUE(poll().empty());
}

TEST_F(ControlDispatch, LateConnectionIsPickedUpAtTheNextPoll)
{
    constexpr std::size_t mix = 3;
    plugin->controlPorts[mix] = nullptr;
    EXPECT_EQ(forcedPoll().size(), controlCount - 1);
    EXPECT_FALSE(plugin->processor.controls.given(mix).has_value());
    ports[mix] = 100.0f;
    plugin->controlPorts[mix] = &ports[mix];
    EXPECT_EQ(poll(), (std::vector<Call>{{mix, 100.0f}}));
    EXPECT_EQ(plugin->processor.engine.wetGain.target, 1.0f);
}

TEST_F(ControlDispatch, ActivationRepeatsUnchangedValues)
{
    settle();
    const std::vector<Call> calls = forcedPoll();
    ASSERT_EQ(calls.size(), controlCount);
    EXPECT_EQ(calls[4], (Call{4, 120.0f}));
}

TEST_F(ControlDispatch, UnconnectedPortsAreSkipped)
{
    plugin->controlPorts.fill(nullptr);
    EXPECT_TRUE(forcedPoll().empty());
    for (std::size_t row = 0; row < controlCount; ++row)
        EXPECT_FALSE(plugin->processor.controls.given(row).has_value());
}

TEST_F(ControlDispatch, ActivateAppliesThePortsWithoutFades)
{
    constexpr std::size_t t2Module = 16;
    constexpr std::size_t t1Level = 6;
    constexpr std::size_t tempo = 4;
    ports[t2Module] = 3.0f;
    ports[t1Level] = 250.0f;
    ports[tempo] = 60.0f;
    plugin->activate();

    const TapChannel& tap = plugin->processor.engine.taps[1];
    EXPECT_EQ(tap.module, Comb);
    EXPECT_EQ(tap.previousModule, Comb);
    EXPECT_EQ(tap.moduleFadeCounter, 0u);
    EXPECT_EQ(tap.appliedPitch, tap.pitch.current);
    for (float sample : tap.modules.combs[0].buffer)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(plugin->processor.engine.taps[0].level.current, 1.0f);
    // Tap 1's half beat is half a second at 60 BPM, reached without a fade.
    EXPECT_EQ(plugin->processor.engine.delayLine->heads[0].length, 24000u);
    EXPECT_FALSE(plugin->processor.engine.delayLine->heads[0].fading);
    EXPECT_EQ(plugin->processor.controls.lastValue[t2Module], 3.0f);
    EXPECT_TRUE(poll().empty());
}

} // namespace
} // namespace tessavane

// The one parameter list every door translates: its rows against the
// control table, and each door's rule for a value between two steps, at
// every step's edges.

#include "params/parameter_list.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "processor/processor.h"
#include "words/control_values.h"
#include "words/parameter_text.h"

namespace tessavane {
namespace {

TEST(ParameterList, HoldsEveryControlInRowOrderWithItsTableFacts)
{
    for (std::size_t row = 0; row < controlCount; ++row) {
        const ControlSpec& control = ControlTable[row];
        const ParameterRow& parameter = ParameterList[row];
        SCOPED_TRACE(control.symbol);
        EXPECT_EQ(parameter.id, control.port);
        EXPECT_STREQ(parameter.name, control.name);
        EXPECT_EQ(parameter.minimum, control.minimum);
        EXPECT_EQ(parameter.maximum, control.maximum);
        EXPECT_EQ(parameter.defaultValue, control.defaultValue);
        EXPECT_EQ(parameter.has(ParameterStepped), control.integer);
        EXPECT_EQ(parameter.stepCount, control.integer ? control.maximum - control.minimum : 0.0f);
        EXPECT_TRUE(parameter.has(ParameterAutomatable));
        EXPECT_FALSE(parameter.has(ParameterBypass));
        // A tap's controls are named "tN..." and gathered as "Tap N".
        const std::string symbol = control.symbol;
        const bool ofTap = symbol.size() > 2 && symbol[0] == 't' && std::isdigit(symbol[1]) != 0;
        EXPECT_EQ(std::string(parameter.group), ofTap ? "Tap " + symbol.substr(1, 1) : "");
    }
}

TEST(ParameterList, EndsWithTheBypassOnTheEnabledPortsId)
{
    const ParameterRow& bypass = ParameterList[bypassParameter];
    EXPECT_EQ(bypassParameter, ParameterList.size() - 1);
    EXPECT_EQ(bypass.id, enabledPort);
    EXPECT_STREQ(bypass.name, "Bypass");
    EXPECT_EQ(bypass.minimum, 0.0);
    EXPECT_EQ(bypass.maximum, 1.0);
    EXPECT_EQ(bypass.defaultValue, 0.0);
    EXPECT_EQ(bypass.stepCount, 1u);
    EXPECT_TRUE(bypass.has(ParameterAutomatable) && bypass.has(ParameterStepped) && bypass.has(ParameterBypass));
}

TEST(ParameterList, FindsEachParameterByItsIdAndNothingByOtherPorts)
{
    std::set<std::uint32_t> ids;
    for (std::size_t place = 0; place < parameterCount; ++place) {
        EXPECT_EQ(parameterWithId(ParameterList[place].id), place);
        ids.insert(ParameterList[place].id);
    }
    EXPECT_EQ(ids.size(), parameterCount);
    for (const std::uint32_t other : {inputPort, leftOutputPort, rightOutputPort, midiPort, firstReportPort, 1000u})
        EXPECT_EQ(parameterWithId(other), std::nullopt) << other;
}

// Step k's own place, and the two sides of each edge between parts.
TEST(StepCountRule, GivesEachStepItsPartOfTheNormalisedRange)
{
    for (const ParameterRow& row : ParameterList) {
        if (!row.has(ParameterStepped))
            continue;
        SCOPED_TRACE(row.name);
        const double parts = row.stepCount + 1.0;
        for (std::uint32_t step = 0; step <= row.stepCount; ++step) {
            const double plain = row.minimum + step;
            EXPECT_EQ(normalisedOf(row, plain), step / static_cast<double>(row.stepCount));
            EXPECT_EQ(plainOf(row, normalisedOf(row, plain)), plain);
            EXPECT_EQ(acceptedValue(row, normalisedOf(row, plain), StepRule::StepCount), plain);
            // Just inside each end of the step's part (the edge itself,
            // k / (stepCount + 1), is rounded to a double either way).
            constexpr double inside = 1e-12;
            EXPECT_EQ(plainOf(row, step / parts + inside), plain);
            EXPECT_EQ(plainOf(row, (step + 1) / parts - inside), plain);
        }
        EXPECT_EQ(plainOf(row, 1.0), row.maximum);
        EXPECT_EQ(plainOf(row, 2.0), row.maximum);
        EXPECT_EQ(plainOf(row, -1.0), row.minimum);
    }
}

TEST(TruncatedStepRule, CutsAValueToTheStepBelowIt)
{
    for (const ParameterRow& row : ParameterList) {
        if (!row.has(ParameterStepped))
            continue;
        SCOPED_TRACE(row.name);
        for (std::uint32_t step = 0; step <= row.stepCount; ++step) {
            const double plain = row.minimum + step;
            EXPECT_EQ(acceptedValue(row, plain, StepRule::TruncatedStep), plain);
            if (step < row.stepCount) {
                EXPECT_EQ(acceptedValue(row, std::nextafter(plain + 1.0, 0.0), StepRule::TruncatedStep), plain);
            }
        }
        EXPECT_EQ(acceptedValue(row, row.maximum + 5.0, StepRule::TruncatedStep), row.maximum);
        EXPECT_EQ(acceptedValue(row, row.minimum - 5.0, StepRule::TruncatedStep), row.minimum);
    }
}

// The rule is the setters' own: a port value drives the engine to the
// step the rule names.
TEST(NearestStepRule, IsTheStepTheSettersTakeFromAPort)
{
    const std::size_t t1Time = tapControlRow(0, TapTime);
    const ParameterRow& row = ParameterList[t1Time];
    auto processor = std::make_unique<Processor>();
    for (std::uint32_t step = 0; step <= row.stepCount; ++step) {
        const float half = static_cast<float>(step) + 0.5f;
        for (const float value : {static_cast<float>(step), std::nextafter(half, 0.0f), half,
                                  std::nextafter(static_cast<float>(step), -1.0f), -3.0f, 99.0f}) {
            std::array<float, controlCount> values = defaultControlValues();
            values[t1Time] = value;
            processor->activate(values, true);
            EXPECT_EQ(static_cast<double>(processor->engine.taps[0].timeIndex),
                      acceptedValue(row, value, StepRule::NearestStep))
                << value;
        }
    }
}

TEST(ContinuousParameters, ComeBackFromTheirNormalisedPlaceAsTheSameFloat)
{
    for (const ParameterRow& row : ParameterList) {
        if (row.has(ParameterStepped))
            continue;
        SCOPED_TRACE(row.name);
        for (int k = 0; k <= 2000; ++k) {
            const auto plain = static_cast<float>(row.minimum + (row.maximum - row.minimum) * k / 2000.0);
            EXPECT_EQ(static_cast<float>(plainOf(row, normalisedOf(row, plain))), plain);
            for (const StepRule rule : {StepRule::NearestStep, StepRule::TruncatedStep})
                EXPECT_EQ(acceptedValue(row, plain, rule), double{plain});
        }
        EXPECT_EQ(normalisedOf(row, row.maximum + 1.0), 1.0);
        EXPECT_EQ(normalisedOf(row, row.minimum - 1.0), 0.0);
    }
}

TEST(ParameterText, ReadsTheBypassAsOffOrOnAndTheControlsAsTheWindowDoes)
{
    const ControlValues values = defaultControlValues();
    EXPECT_EQ(parameterText(bypassParameter, 0.0, values), "Off");
    EXPECT_EQ(parameterText(bypassParameter, 1.0, values), "On");
    EXPECT_EQ(parameterText(bypassParameter, NAN, values), std::nullopt);
    EXPECT_EQ(parseParameterText(bypassParameter, " on ", values), 1.0);
    EXPECT_EQ(parseParameterText(bypassParameter, "0", values), 0.0);
    EXPECT_EQ(parseParameterText(bypassParameter, "maybe", values), std::nullopt);
    EXPECT_EQ(parameterText(TempoRow, 120.0, values), "120 BPM");
    EXPECT_EQ(parseParameterText(TempoRow, "96 BPM", values), 96.0);
    EXPECT_EQ(parameterText(parameterCount, 0.0, values), std::nullopt);
}

} // namespace
} // namespace tessavane

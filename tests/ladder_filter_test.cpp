/*
 * Checks a four-stage resonant ladder filter against closed-form maths, first one filter at a time
 * and then several side by side in vector lanes. Tests build a freshly tuned filter with
 * tunedLadder, then either compare its coefficients with a formula or feed it samples through
 * process() and judge the output with measureResponse, crossingFrequency or rms. process()
 * advances the filter's state, so a response means something only after settling, and a reference
 * filter must see the same samples in the same order. The lane test relies on this: it runs
 * process() on copies made before the first block.
 */
#include "modules/ladder_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>
#include <string_view>
#include <vector>

namespace tessavane {
namespace {

using Complex = std::complex<double>;

// Equal temperament with note 69 at 440 Hz; the factor is 1/12 as a float. Note 57 gives 440 *
// 2^-1 = 220 Hz, and note 131 about 15.8 kHz.
float noteFrequency(float note)
{
    return 440.0f * std::exp2((note - 69.0f) * 0.083333336f);
}

// Maps Amount 0.3 to 1 onto 0 to 1, the factor being 1/0.7. Nothing is clamped here: Amount 0
// gives about -0.43, so updateCoefficients also meets negative arguments.
float attenuationArgument(float amount)
{
    return (amount - 0.3f) * 1.4285715f;
}

// The attenuation argument is derived from the same amount, so the two cannot disagree. The row
// indexes the table unchecked and must be a valid one.
LadderFilter tunedLadder(float frequency, float amount, float rate, std::size_t row = engineFilterShape)
{
    LadderFilter ladder;
    ladder.shape = &FilterShapeTable[row];
    ladder.updateCoefficients(frequency, amount, attenuationArgument(amount), rate);
    return ladder;
}

// Response of one stage with pole g at angular frequency w.
Complex stageResponse(double g, double w)
{
    // One-pole lowpass with gain 1 at w = 0. For g = 0.5 and w = pi/3 the denominator is 0.75 +
    // 0.433i, so the stage lags by 30 degrees with magnitude 0.577.
    return (1.0 - g) / (1.0 - g * std::polar(1.0, -w));
}

// Steady-state complex response at an integer frequency: settle, then
// correlate one second (a whole number of cycles) of input and output. The
// level stays far below the stage limits.
Complex measureResponse(LadderFilter& ladder, int probeHz, int rate)
{
    const double w = 2.0 * std::numbers::pi * probeHz / rate;
    for (int n = 0; n < rate; ++n)
        ladder.process(static_cast<float>(0.1 * std::sin(w * n)));
    Complex in = 0.0;
    Complex out = 0.0;
    for (int n = 0; n < rate; ++n) {
        const float x = static_cast<float>(0.1 * std::sin(w * (rate + n)));
        // The phasor uses the same running index as the input. Over whole cycles the mirrored
        // negative frequency sums to zero, which is why probeHz must be an integer.
        const Complex phasor = std::polar(1.0, -w * (rate + n));
        in += static_cast<double>(x) * phasor;
        out += static_cast<double>(ladder.process(x)) * phasor;
    }
    // Both sums carry the same amplitude, length and starting phase, so the quotient leaves only
    // the filter's gain and phase shift.
    return out / in;
}

// Frequency of a signal from its rising zero crossings, interpolated.
double crossingFrequency(const std::vector<float>& y, std::size_t from, double rate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t n = from + 1; n < y.size(); ++n) {
        if (y[n - 1] < 0.0f && y[n] >= 0.0f) {
            // Linear interpolation between the two samples: -1 followed by 3 crosses at -1 / (-1 -
            // 3) = 0.25 of a sample. The divisor cannot be zero, because the first sample is
            // negative and the second is not.
            const double t = static_cast<double>(n - 1) + y[n - 1] / (y[n - 1] - y[n]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // N crossings enclose N - 1 periods. With fewer than two there is no period to measure and the
    // result is 0, which fails a comparison with a real note.
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// Covers from up to but not including to; the range must not be empty, or the mean becomes 0/0.
double rms(const std::vector<float>& y, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n)
        sum += static_cast<double>(y[n]) * y[n];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(FilterShapeTable, EngineRowIsTheFourPoleLowpass)
{
    const FilterShape& row = FilterShapeTable[engineFilterShape];
    EXPECT_EQ(std::string_view(row.name), "4 pole lp");
    EXPECT_EQ(row.stageMix, (std::array<float, 5>{0.0f, 0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(row.feedbackScale, 1.7f);
    EXPECT_EQ(row.inputCompensation, 0.5f);
    EXPECT_EQ(row.flags, 0x5u);
    // Names at scattered indices pin the order of the table, since other tests pick rows by
    // number; a row inserted further up would shift them.
    EXPECT_EQ(std::string_view(FilterShapeTable[10].name), "3 pole ap (inv)");
    EXPECT_EQ(std::string_view(FilterShapeTable[29].name), "* Double Notch A (+- Octaves)");
    EXPECT_EQ(std::string_view(FilterShapeTable[34].name), "Bell");
    for (const FilterShape& shape : FilterShapeTable)
        EXPECT_EQ(shape.reserved, 0.0f) << shape.name;
}

TEST(LadderFilter, StartsAsSilentFourPoleLowpass)
{
    const LadderFilter ladder;
    EXPECT_EQ(ladder.shape, &FilterShapeTable[engineFilterShape]);
    EXPECT_EQ(ladder.resonance, 0.0f);
    EXPECT_EQ(ladder.outputGain, 1.0f);
    EXPECT_EQ(ladder.feedbackSample, 0.0f);
    for (const LadderStage& stage : ladder.stages)
        EXPECT_EQ(stage.state, 0.0f);
}

// Exact comparison is possible because with resonance 0 the make-up gain is 1/1. The attenuation
// argument is negative here, so unity gain also shows that it changes nothing below zero.
TEST(LadderFilter, AmountZeroGivesNoResonanceAndUnityGain)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float note : {24.0f, 69.0f, 131.0f}) {
            const LadderFilter ladder = tunedLadder(noteFrequency(note), 0.0f, rate);
            EXPECT_EQ(ladder.resonance, 0.0f) << rate << " " << note;
            EXPECT_EQ(ladder.outputGain, 1.0f) << rate << " " << note;
        }
}

TEST(LadderFilter, FrequencyIsHeldBetweenTenHertzAndASixthOfTheRate)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        const float sixth = tunedLadder(rate / 6.0f, 0.5f, rate).stages[0].pole;
        // A sixth of the rate is w = pi/3, where the lag asked of each stage, (pi - w)/4, is 30
        // degrees; a pole of exactly 0.5 gives that.
        EXPECT_EQ(sixth, 0.5f) << rate;
        EXPECT_EQ(tunedLadder(rate * 0.4f, 0.5f, rate).stages[0].pole, sixth) << rate;
        const float tenHz = tunedLadder(10.0f, 0.5f, rate).stages[0].pole;
        EXPECT_GT(tenHz, 0.99f) << rate;
        for (float below : {9.99f, 1.0f, 0.0f})
            EXPECT_EQ(tunedLadder(below, 0.5f, rate).stages[0].pole, tenHz) << rate << " " << below;
    }
}

// The coefficient rule's design: every stage lags by (pi - w)/4 at the note,
// so the loop with its one-sample feedback delay turns by half a cycle, and
// resonance * feedbackScale * |L|^4 equals the Amount.
TEST(LadderFilter, PolesPutTheResonanceOnTheNoteWithLoopGainEqualToAmount)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float note : {24.0f, 45.0f, 69.0f, 93.0f, 110.0f})
            for (float amount : {0.25f, 0.5f, 1.0f}) {
                const float f = noteFrequency(note);
                const LadderFilter ladder = tunedLadder(f, amount, rate);
                // The loop gain below raises one stage's response to the fourth power, which holds
                // only if all four poles are equal.
                for (const LadderStage& stage : ladder.stages)
                    EXPECT_EQ(stage.pole, ladder.stages[0].pole);
                const double w = 2.0 * std::numbers::pi * std::min(f, rate / 6.0f) / rate;
                const Complex stage = stageResponse(ladder.stages[0].pole, w);
                EXPECT_NEAR(std::arg(stage), -(std::numbers::pi - w) / 4.0, 1e-5) << rate << " " << note;
                const double loopGain = ladder.resonance * 1.7 * std::pow(std::abs(stage), 4.0);
                EXPECT_NEAR(loopGain, amount, 5e-5 * amount) << rate << " " << note;
            }
}

TEST(LadderFilter, AttenuationAboveThirtyPercentReachesThirteenDecibels)
{
    // Reciprocal of the four-pole response at zero frequency, (1 + 0.5k) / (1 + 1.7k). Dividing
    // outputGain by it leaves the attenuation alone.
    const auto makeUp = [](const LadderFilter& l) {
        const float kRaw = l.resonance * 1.7f;
        return (kRaw + 1.0f) / (0.5f * l.resonance + 1.0f);
    };
    const float f = noteFrequency(69.0f);
    const LadderFilter atThirty = tunedLadder(f, 0.3f, 48000.0f);
    EXPECT_NEAR(atThirty.outputGain / makeUp(atThirty), 1.0, 1e-6);
    const LadderFilter justAbove = tunedLadder(f, 0.31f, 48000.0f);
    // The attenuation must set in gently. The argument is about 0.014 here, and a curve linear in
    // decibels would already be 0.19 dB, or 2 %, down, far outside this tolerance.
    EXPECT_NEAR(justAbove.outputGain / makeUp(justAbove), 1.0, 1e-3);
    EXPECT_LT(justAbove.outputGain / makeUp(justAbove), 1.0);
    const LadderFilter full = tunedLadder(f, 1.0f, 48000.0f);
    // 10^-0.65 is 20 * -0.65 = -13 dB, a factor of about 0.224.
    EXPECT_NEAR(full.outputGain / makeUp(full), std::pow(10.0, -0.65), 1e-5);
}

// Below the limits the ladder is linear: each row is the polynomial
// P(L) = c0 - c1 L + c2 L^2 - c3 L^3 + c4 L^4 of the one-stage response L,
// applied to the ladder input u = x (1 + k ic) / (1 + k scale L^4 z^-1).
TEST(LadderFilter, ShapesFollowTheirStagePolynomialInsideTheFeedbackLoop)
{
    constexpr int rate = 48000;
    for (float amount : {0.0f, 0.5f})
        for (std::size_t row :
             {std::size_t{3}, std::size_t{5}, std::size_t{7}, std::size_t{9}, std::size_t{23}, std::size_t{34}})
            for (int probeHz : {110, 440, 1500, 5000}) {
                // A new ladder for each probe, since measuring leaves the previous sine in the
                // stages.
                LadderFilter ladder = tunedLadder(440.0f, amount, rate, row);
                const FilterShape& shape = FilterShapeTable[row];
                const double w = 2.0 * std::numbers::pi * probeHz / rate;
                const Complex l = stageResponse(ladder.stages[0].pole, w);
                const std::array<float, 5>& c = shape.stageMix;
                const Complex polynomial = static_cast<double>(c[0]) - static_cast<double>(c[1]) * l +
                                           static_cast<double>(c[2]) * l * l - static_cast<double>(c[3]) * l * l * l +
                                           static_cast<double>(c[4]) * l * l * l * l;
                // At Amount 0 this is 0, so the input term becomes 1 and the bare polynomial is
                // tested; Amount 0.5 adds the feedback loop.
                const double k = ladder.resonance;
                const Complex input = (1.0 + k * shape.inputCompensation) /
                                      (1.0 + k * shape.feedbackScale * l * l * l * l * std::polar(1.0, -w));
                const Complex expected = static_cast<double>(ladder.outputGain) * polynomial * input;
                const Complex measured = measureResponse(ladder, probeHz, rate);
                // The magnitude of the complex difference catches phase errors as well as level
                // errors. The 1 in the tolerance keeps an absolute margin where a shape's response
                // comes close to zero.
                EXPECT_NEAR(std::abs(measured - expected), 0.0, 1e-4 * (1.0 + std::abs(expected)))
                    << shape.name << " at " << probeHz << " Hz, amount " << amount << ": " << measured << " vs "
                    << expected;
            }
}

TEST(LadderFilter, ClearedFilterIsSilentForSilentInput)
{
    // Full Amount makes this strict: the loop hardly decays, so anything clear() left in a stage
    // would still be heard during the silent samples.
    LadderFilter ladder = tunedLadder(noteFrequency(57.0f), 1.0f, 48000.0f);
    for (int n = 0; n < 4800; ++n)
        ladder.process(n % 100 < 50 ? 1.0f : -1.0f);
    ladder.clear();
    EXPECT_EQ(ladder.feedbackSample, 0.0f);
    for (int n = 0; n < 4800; ++n)
        ASSERT_EQ(ladder.process(0.0f), 0.0f) << n;
}

// At 100 % the loop sits at the edge of self-oscillation: a small impulse
// keeps ringing at the note, while at 80 % it dies away.
TEST(LadderFilter, FullAmountRingsAtTheNote)
{
    constexpr float rate = 48000.0f;
    for (float note : {45.0f, 69.0f, 93.0f}) {
        const float f = noteFrequency(note);
        std::vector<float> full(2 * static_cast<std::size_t>(rate));
        std::vector<float> partial(full.size());
        LadderFilter edge = tunedLadder(f, 1.0f, rate);
        LadderFilter damped = tunedLadder(f, 0.8f, rate);
        for (std::size_t n = 0; n < full.size(); ++n) {
            // The impulse is small so that the stage limits stay out of play and the decay is that
            // of the linear loop.
            const float x = n == 0 ? 0.01f : 0.0f;
            full[n] = edge.process(x);
            partial[n] = damped.process(x);
        }
        const std::size_t half = full.size() / 2;
        const std::size_t quarter = full.size() / 4;
        EXPECT_NEAR(crossingFrequency(full, half, rate) / f, 1.0, 1e-4) << note;
        // Compares the last half second with the one from 0.5 to 1 s, leaving out the onset.
        EXPECT_GT(rms(full, 3 * quarter, full.size()), 0.5 * rms(full, quarter, half)) << note;
        // The damped ladder must lose at least 60 dB between the first and the last half second.
        EXPECT_LT(rms(partial, 3 * quarter, partial.size()), 1e-3 * rms(partial, 0, quarter)) << note;
    }
}

// Three minutes of full-scale square wave and then noise at full Amount: the
// stage limits keep every stage within ±1 and the four-pole output within
// outputGain, at the extreme notes as well.
TEST(LadderFilter, LoudInputAtFullAmountStaysBounded)
{
    constexpr int rate = 48000;
    constexpr int length = 3 * 60 * rate;
    for (float note : {24.0f, 69.0f, 131.0f}) {
        LadderFilter ladder = tunedLadder(noteFrequency(note), 1.0f, rate);
        std::mt19937 noise(7);
        // Setting the lowest bit makes the period odd and never zero, which the modulo below
        // needs. Note 69 gives 109 samples, 54 high and 55 low; note 131 gives 3, one high and two
        // low.
        const int squarePeriod = static_cast<int>(rate / noteFrequency(note)) | 1;
        float peak = 0.0f;
        for (int n = 0; n < length; ++n) {
            // The generator's 32-bit range divided by 2^31, less 1, spans -1 to 1.
            const float x = n < length / 2 ? (n % squarePeriod < squarePeriod / 2 ? 1.0f : -1.0f)
                                           : static_cast<float>(noise()) / 2147483648.0f - 1.0f;
            const float y = ladder.process(x);
            ASSERT_TRUE(std::isfinite(y)) << note << " " << n;
            // The engine row outputs the fourth stage alone, so a stage bound of 1 becomes a bound
            // of outputGain here.
            ASSERT_LE(std::fabs(y), ladder.outputGain) << note << " " << n;
            for (const LadderStage& stage : ladder.stages)
                ASSERT_LE(std::fabs(stage.state), 1.0f) << note << " " << n;
            peak = std::max(peak, std::fabs(y));
        }
        // The resonance really is driven into the limits.
        EXPECT_GT(peak, 0.5f * ladder.outputGain) << note;
    }
}

} // namespace
} // namespace tessavane

namespace tessavane {
namespace {

// Ladders side by side in vector lanes must give, lane by lane, exactly what
// each gives alone: over several runs of frames, with inputs loud enough to
// drive every stage into its limits, different shapes per lane, an empty
// lane, and a NaN, which the limits pass on as process() does.
TEST(LadderLanes, EachLaneMatchesProcessBitForBit)
{
    std::array<LadderFilter, 4> lanes{tunedLadder(110.0f, 1.0f, 48000.0f, 3), tunedLadder(2000.0f, 0.6f, 48000.0f, 5),
                                      LadderFilter{}, tunedLadder(7000.0f, 0.9f, 44100.0f, 30)};
    // Copied before any processing, so both sets start from the same state.
    std::array<LadderFilter, 4> alone = lanes;
    // The null pointer marks the empty lane. Its output is not compared, but its neighbours must
    // be unaffected by it.
    const std::array<LadderFilter*, laneCount> pointers{&lanes[0], &lanes[1], nullptr, &lanes[3]};

    std::mt19937 random(3);
    std::uniform_real_distribution<float> loud(-3.0f, 3.0f);
    std::uint64_t frame = 0;
    // Uneven run lengths check that state carries over from call to call. The frame counter runs
    // on across them, so the NaN at frame 400 falls in the last run, 101 frames in, after 299
    // earlier ones.
    for (const std::uint64_t frames : {1u, 37u, 256u, 5u, 200u}) {
        std::vector<std::array<float, laneCount>> in(frames), out(frames);
        for (std::uint64_t k = 0; k < frames; ++k, ++frame)
            for (std::size_t lane = 0; lane < laneCount; ++lane)
                in[k][lane] = lane == 3 && frame == 400 ? std::numeric_limits<float>::quiet_NaN() : loud(random);
        processLadderLanes(pointers, reinterpret_cast<const float(*)[laneCount]>(in.data()),
                           reinterpret_cast<float(*)[laneCount]>(out.data()), frames);
        for (std::uint64_t k = 0; k < frames; ++k)
            for (const std::size_t lane : {0u, 1u, 3u}) {
                const float expected = alone[lane].process(in[k][lane]);
                // A NaN can have many bit patterns, so only its presence is compared; other values
                // must agree in every bit, which also tells -0 from +0.
                if (std::isnan(expected))
                    EXPECT_TRUE(std::isnan(out[k][lane])) << "lane " << lane << " frame " << k;
                else
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k][lane]), std::bit_cast<std::uint32_t>(expected))
                        << "lane " << lane << " frame " << k << ": " << out[k][lane] << " vs " << expected;
            }
    }
    // The NaN stays in lane 3's feedback loop. Lanes 0 and 1 are then compared stage by stage to
    // show that it did not spread; lane 3 is left out because NaN never equals itself.
    EXPECT_TRUE(std::isnan(lanes[3].feedbackSample));
    for (const std::size_t lane : {0u, 1u})
        for (std::size_t stage = 0; stage < 4; ++stage)
            EXPECT_EQ(lanes[lane].stages[stage].state, alone[lane].stages[stage].state);
}

} // namespace
} // namespace tessavane

#include "wavetable/wavetable.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tessavane {
namespace {

constexpr std::size_t cycleLength = 2048;
constexpr double twoPi = 6.283185307179586;
constexpr std::array<std::size_t, 16> harmonicLimits{1024, 683, 455, 303, 202, 135, 90, 60, 40, 27, 18, 12, 8, 5, 3, 2};

// Rounding the 2048 samples of a cycle to float moves each by at most half an
// ulp, 2^-25 for magnitudes below 1, so any one harmonic's amplitude
// (2/2048 times the bin) moves by at most 2^-24. The double-precision work
// adds noise many orders of magnitude below that.
constexpr double roundingAmplitude = 0x1p-24 + 1e-12;

const Wavetable& builtTable(WaveShape waveId)
{
    static const Wavetable sine = buildWavetable(WaveShape::Sine);
    static const Wavetable square = buildWavetable(WaveShape::Square);
    return waveId == WaveShape::Sine ? sine : square;
}

using Spectrum = std::vector<std::complex<double>>;

// Bins 0..1024 of a level's cycle, scaled to harmonic amplitudes.
Spectrum harmonicsOf(const WavetableLevel& level, const TwiddleTables& twiddles)
{
    std::vector<double> real(level.samples.begin(), level.samples.begin() + cycleLength);
    std::vector<double> imag(cycleLength, 0.0);
    fourierTransform(real, imag, twiddles, TransformDirection::Forward);
    Spectrum harmonics(cycleLength / 2 + 1);
    for (std::size_t m = 0; m < harmonics.size(); ++m)
        harmonics[m] = std::complex<double>(real[m], imag[m]) * (2.0 / cycleLength);
    return harmonics;
}

// The textbook transform, summed in long double: sign -1 forward, +1 inverse.
std::vector<std::complex<long double>> directTransform(const std::vector<std::complex<long double>>& x, int sign,
                                                       long double scale)
{
    const std::size_t n = x.size();
    std::vector<std::complex<long double>> kernel(n);
    for (std::size_t j = 0; j < n; ++j) {
        const long double angle = 2.0L * 3.14159265358979323846264338327950288L * j / n;
        kernel[j] = {std::cos(angle), sign * std::sin(angle)};
    }
    std::vector<std::complex<long double>> result(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0.0L;
        for (std::size_t j = 0; j < n; ++j)
            sum += x[j] * kernel[(j * k) % n];
        result[k] = sum * scale;
    }
    return result;
}

TEST(FourierTransform, MatchesTheDirectTransformInBothDirections)
{
    std::vector<std::complex<long double>> input(cycleLength);
    for (std::size_t k = 0; k < cycleLength; ++k)
        input[k] = {std::sin(0.37L * k * k + 1.0L), std::cos(1.3L * k) * 0.5L};
    const TwiddleTables twiddles = makeTwiddleTables();

    struct Case {
        TransformDirection direction;
        int sign;
        long double scale;
    };
    for (const Case c :
         {Case{TransformDirection::Forward, -1, 1.0L}, Case{TransformDirection::Inverse, +1, 1.0L / cycleLength}}) {
        std::vector<double> real(cycleLength);
        std::vector<double> imag(cycleLength);
        for (std::size_t k = 0; k < cycleLength; ++k) {
            real[k] = static_cast<double>(input[k].real());
            imag[k] = static_cast<double>(input[k].imag());
        }
        fourierTransform(real, imag, twiddles, c.direction);
        const auto expected = directTransform(input, c.sign, c.scale);
        // Bins reach about 45 (forward) or 0.02 (inverse); eleven stages of
        // double rounding stay far below these tolerances.
        const double tolerance = 1e-11 * static_cast<double>(c.scale);
        for (std::size_t k = 0; k < cycleLength; ++k) {
            ASSERT_NEAR(real[k], static_cast<double>(expected[k].real()), tolerance) << k;
            ASSERT_NEAR(imag[k], static_cast<double>(expected[k].imag()), tolerance) << k;
        }
    }
}

TEST(BuildWavetable, MakesSixteenLevelsWithTheSharedBandLimitsAndGuards)
{
    for (const WaveShape id : {WaveShape::Sine, WaveShape::Square}) {
        const Wavetable& table = builtTable(id);
        EXPECT_EQ(table.waveId, id);
        ASSERT_EQ(table.levels.size(), harmonicLimits.size());
        for (std::size_t l = 0; l < harmonicLimits.size(); ++l) {
            const WavetableLevel& level = table.levels[l];
            EXPECT_EQ(level.bandLimit, 0.6f / static_cast<float>(harmonicLimits[l])) << l;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(level.samples[2048]), std::bit_cast<std::uint32_t>(level.samples[0]))
                << l;
        }
        EXPECT_EQ(table.levels.front().bandLimit, 0.6f / 1024.0f);
        EXPECT_EQ(table.levels.back().bandLimit, 0.3f);
    }
}

TEST(BuildWavetable, SineLevelsAreTheNearestFloatsToTheScaledSine)
{
    // The one harmonic of a sine lies within every level's limit. Away from
    // the zero crossings the double work errs by about 1e-16, far below half
    // a float ulp (at least 1e-10 there), so the float must match exactly. At
    // the two zero crossings both the table and the reference are pure
    // double rounding noise, and only its size can be checked.
    for (const WavetableLevel& level : builtTable(WaveShape::Sine).levels) {
        for (std::size_t k = 0; k < cycleLength; ++k) {
            const double angle = twoPi * static_cast<double>(k) / 2048.0;
            const float expected = static_cast<float>(std::sin(angle) / std::sqrt(2.0));
            if (k % 1024 == 0)
                ASSERT_LE(std::fabs(level.samples[k]), 1e-15f) << k;
            else
                ASSERT_EQ(level.samples[k], expected) << k;
        }
    }
}

TEST(BuildWavetable, SquareLevelZeroIsExactlyHalfAmplitude)
{
    // The square has neither mean nor Nyquist component, so level 0 keeps it whole.
    const WavetableLevel& level = builtTable(WaveShape::Square).levels.front();
    for (std::size_t k = 0; k < cycleLength; ++k)
        ASSERT_EQ(level.samples[k], k < 1024 ? 0.5f : -0.5f) << k;
}

TEST(BuildWavetable, EachLevelKeepsExactlyHarmonicsUpToItsLimit)
{
    const TwiddleTables twiddles = makeTwiddleTables();
    for (const WaveShape id : {WaveShape::Sine, WaveShape::Square}) {
        const Wavetable& table = builtTable(id);
        const Spectrum full = harmonicsOf(table.levels.front(), twiddles);
        EXPECT_LE(std::abs(full[0]), roundingAmplitude) << "mean of " << static_cast<int>(id);
        EXPECT_LE(std::abs(full[1024]), roundingAmplitude) << "Nyquist of " << static_cast<int>(id);
        for (std::size_t l = 1; l < table.levels.size(); ++l) {
            const Spectrum level = harmonicsOf(table.levels[l], twiddles);
            EXPECT_LE(std::abs(level[0]), roundingAmplitude) << "mean of " << static_cast<int>(id) << " level " << l;
            for (std::size_t m = 1; m <= 1024; ++m) {
                // Kept harmonics match level 0 in amplitude and phase (both
                // carry rounding); dropped ones are gone.
                if (m <= harmonicLimits[l])
                    ASSERT_LE(std::abs(level[m] - full[m]), 2 * roundingAmplitude)
                        << static_cast<int>(id) << " " << l << " " << m;
                else
                    ASSERT_LE(std::abs(level[m]), roundingAmplitude) << static_cast<int>(id) << " " << l << " " << m;
            }
        }
    }
}

TEST(BuildWavetable, SquareTopLevelHoldsOnlyTheFundamental)
{
    const TwiddleTables twiddles = makeTwiddleTables();
    const Spectrum top = harmonicsOf(builtTable(WaveShape::Square).levels.back(), twiddles);
    // Fundamental of a 2048-sample square of amplitude 0.5: 1 / (1024 sin(π/2048)).
    EXPECT_NEAR(std::abs(top[1]), 1.0 / (1024.0 * std::sin(twoPi / 4096.0)), 1e-6);
    for (std::size_t m = 2; m <= 1024; ++m)
        ASSERT_LE(std::abs(top[m]), roundingAmplitude) << m;
}

TEST(BuildWavetable, RebuildingGivesIdenticalTables)
{
    for (const WaveShape id : {WaveShape::Sine, WaveShape::Square}) {
        const Wavetable again = buildWavetable(id);
        const Wavetable& first = builtTable(id);
        ASSERT_EQ(again.levels.size(), first.levels.size());
        EXPECT_EQ(std::memcmp(again.levels.data(), first.levels.data(), first.levels.size() * sizeof(WavetableLevel)),
                  0)
            << static_cast<int>(id);
    }
}

TEST(BuildWavetable, IdWithoutAShapeGivesSilentLevels)
{
    for (const WaveShape id : {static_cast<WaveShape>(1), WaveShape::NoShape, static_cast<WaveShape>(-7)}) {
        const Wavetable table = buildWavetable(id);
        EXPECT_EQ(table.waveId, id);
        ASSERT_EQ(table.levels.size(), harmonicLimits.size());
        for (const WavetableLevel& level : table.levels) {
            EXPECT_GT(level.bandLimit, 0.0f);
            for (const float sample : level.samples)
                ASSERT_EQ(sample, 0.0f) << static_cast<int>(id);
        }
    }
}

} // namespace
} // namespace tessavane

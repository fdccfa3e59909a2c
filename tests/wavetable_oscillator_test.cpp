#include "modules/wavetable_oscillator.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace tessavane {
namespace {

constexpr double twoPi = 6.283185307179586;
constexpr std::array<std::uint64_t, 16> harmonicLimits{1024, 683, 455, 303, 202, 135, 90, 60,
                                                       40,   27,  18,  12,  8,   5,   3,  2};

const WavetableCache& filledCache()
{
    static const WavetableCache cache = [] {
        WavetableCache c;
        c.fill();
        return c;
    }();
    return cache;
}

WavetableOscillator readyOscillator()
{
    WavetableOscillator osc;
    osc.setUp(filledCache(), ringWaveIds);
    return osc;
}

TEST(WavetableOscillator, SetUpBindsTheWavesAndStartsOnTheSine)
{
    const WavetableOscillator osc = readyOscillator();
    const WavetableCache& cache = filledCache();
    EXPECT_EQ(osc.waves[0], &cache.entries[0]);
    EXPECT_EQ(osc.waves[1], &cache.entries[1]);
    EXPECT_EQ(osc.waves[2], &cache.entries[1]);
    EXPECT_TRUE(osc.ready);
    EXPECT_TRUE(osc.gainValid);
    EXPECT_EQ(osc.levelCount, 16u);
    ASSERT_EQ(osc.pairEnergy.size(), 32u);
    EXPECT_EQ(osc.levelIndex, 0u);
    EXPECT_EQ(osc.pair, 0u);
    EXPECT_EQ(osc.weight, 0.0f);
    EXPECT_EQ(osc.morph, 0.0f);
    // Both waves sit at RMS 0.5 at level 0: the gain is 0.57 / 0.5.
    EXPECT_NEAR(osc.pairEnergy[0].energyA, 0.25, 1e-9);
    EXPECT_NEAR(osc.gain, 1.14f, 1e-6f);
    // The second pair is the level-0 square (exactly ±0.5) with itself.
    EXPECT_EQ(osc.pairEnergy[16].energyA, 0.25);
    EXPECT_EQ(osc.pairEnergy[16].energyB, 0.25);
    EXPECT_EQ(osc.pairEnergy[16].cross, 0.25);
}

TEST(WavetableOscillator, MissingWavesLeaveItSilentButTuned)
{
    WavetableCache empty;
    WavetableCache sineOnly;
    sineOnly.ensureWavetable(WaveShape::Sine);
    WavetableCache withoutLevels;
    withoutLevels.entries.push_back(Wavetable{WaveShape::Sine, {}});
    withoutLevels.entries.push_back(Wavetable{WaveShape::Square, {}});
    for (const WavetableCache* cache : {&empty, &sineOnly, &withoutLevels}) {
        WavetableOscillator osc;
        osc.setUp(*cache, ringWaveIds);
        EXPECT_FALSE(osc.ready);
        EXPECT_DOUBLE_EQ(updateRingModulator(osc, 440.0f, 0.7f, 48000.0f), 440.0 / 48000.0);
        EXPECT_FALSE(osc.ready);
        for (const double phase : {0.0, 0.25, 0.6})
            EXPECT_EQ(ringModulate(osc, 0.9f, phase), 0.0f);
    }
}

// Mean square over the 2048 table phases of the module's modulator.
double modulatorMeanSquare(const WavetableOscillator& osc)
{
    double sum = 0.0;
    for (int k = 0; k < 2048; ++k) {
        const double value = 1.2405382f * osc.sampleAt(k / 2048.0);
        sum += value * value;
    }
    return sum / 2048.0;
}

TEST(WavetableOscillator, ModulatorHasTheRmsOfAUnitSineAtEveryAmountAndLevel)
{
    WavetableOscillator osc = readyOscillator();
    for (const float amount : {0.0f, 0.1f, 0.35f, 0.5f, 0.8f, 0.99f, 1.0f}) {
        osc.setMorph(0.5f * amount);
        for (std::uint64_t level = 0; level < osc.levelCount; ++level) {
            osc.levelIndex = level;
            osc.updateGain();
            EXPECT_NEAR(modulatorMeanSquare(osc), 0.5, 1e-6) << amount << " " << level;
        }
    }
}

TEST(WavetableOscillator, AmountZeroRingModulatesWithASine)
{
    WavetableOscillator osc = readyOscillator();
    updateRingModulator(osc, 440.0f, 0.0f, 48000.0f);
    // On table phases only float rounding of the table, the gain and three
    // products separate the result from x·sin; between them the linear
    // interpolation of a 2048-point sine adds at most (2π/2048)²/8.
    const float onTable = 4e-7f;
    const float between = onTable + 1.18e-6f;
    for (const float x : {1.0f, -0.37f}) {
        for (int k = 0; k < 2048; ++k) {
            for (const auto& [phase, tolerance] :
                 {std::pair{k / 2048.0, onTable}, std::pair{(k + 0.5) / 2048.0, between}})
                ASSERT_NEAR(ringModulate(osc, x, phase), x * std::sin(twoPi * phase), std::fabs(x) * tolerance)
                    << x << " " << phase;
        }
    }
}

TEST(WavetableOscillator, FullAmountAtLevelZeroRingModulatesWithASquare)
{
    WavetableOscillator osc = readyOscillator();
    osc.selectLevel(1e-4);
    osc.setMorph(0.5f);
    ASSERT_EQ(osc.levelIndex, 0u);
    EXPECT_EQ(osc.pair, 1u);
    EXPECT_EQ(osc.weight, 0.0f);
    const double halfRoot = std::sqrt(0.5);
    for (const float x : {1.0f, -0.6f}) {
        for (const double phase : {0.0, 0.001, 0.25, 0.49, 0.5, 0.51, 0.75, 0.999}) {
            const double expected = phase < 0.5 ? x * halfRoot : -x * halfRoot;
            EXPECT_NEAR(ringModulate(osc, x, phase), expected, std::fabs(x) * 2e-7) << x << " " << phase;
        }
    }
}

TEST(WavetableOscillator, AmountMovesTheCrossfade)
{
    struct Case {
        float value;
        float morph;
        std::uint64_t pair;
        float weight;
    };
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0, 0.0f},
        {-0.5f, 0.0f, 0, 0.0f},
        {0.25f, 0.25f, 0, 0.5f},
        {0.5f, 0.5f, 1, 0.0f},
        {0.75f, 0.75f, 1, 0.5f},
        {2.0f, 1.0f, 1, 1.0f},
    };
    for (const Case& c : cases) {
        WavetableOscillator osc = readyOscillator();
        osc.setMorph(0.3f);
        osc.setMorph(c.value);
        EXPECT_EQ(osc.morph, c.morph) << c.value;
        EXPECT_EQ(osc.pair, c.pair) << c.value;
        EXPECT_EQ(osc.weight, c.weight) << c.value;
    }

    // An unchanged position still restores a gain marked invalid.
    WavetableOscillator osc = readyOscillator();
    osc.setMorph(0.3f);
    const float gain = osc.gain;
    osc.gain = 0.0f;
    osc.gainValid = false;
    osc.setMorph(0.3f);
    EXPECT_TRUE(osc.gainValid);
    EXPECT_EQ(osc.gain, gain);
}

TEST(WavetableOscillator, FrequencyChoosesIncrementAndLevel)
{
    struct Case {
        float frequency;
        float sampleRate;
        double increment;
        std::uint64_t level;
    };
    const Case cases[] = {
        {440.0f, 48000.0f, 440.0 / 48000.0, 9}, // 880/48000 lies between 0.6/40 and 0.6/27
        {24.0f, 96000.0f, 24.0 / 96000.0, 0},
        {20.0f, 48000.0f, 20.0 / 48000.0, 1},
        {4700.0f, 48000.0f, 4700.0 / 48000.0, 14},
        {7200.0f, 48000.0f, 0.15, 15},  // 0.15 · rate and above: two harmonics at most
        {30000.0f, 48000.0f, 0.45, 15}, // held at 0.45 · rate
        {1.0e6f, 44100.0f, 0.45, 15},
    };
    for (const Case& c : cases) {
        WavetableOscillator osc = readyOscillator();
        EXPECT_DOUBLE_EQ(updateRingModulator(osc, c.frequency, 0.0f, c.sampleRate), c.increment) << c.frequency;
        EXPECT_EQ(osc.levelIndex, c.level) << c.frequency;
    }
}

TEST(WavetableOscillator, LevelKeepsTheMostHarmonicsBelowThreeTenthsOfTheRate)
{
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        WavetableOscillator osc = readyOscillator();
        for (int pitch = 24; pitch <= 131; ++pitch) {
            const float f = 440.0f * std::exp2(static_cast<float>(pitch - 69) * 0.083333336f);
            updateRingModulator(osc, f, 0.0f, rate);
            const double top = 0.3 * rate;
            if (f >= 0.15f * rate) {
                EXPECT_EQ(osc.levelIndex, 15u) << rate << " " << pitch;
                continue;
            }
            EXPECT_LT(harmonicLimits[osc.levelIndex] * f, top) << rate << " " << pitch;
            if (osc.levelIndex > 0) {
                EXPECT_GE(harmonicLimits[osc.levelIndex - 1] * f, top) << rate << " " << pitch;
            }
        }
    }
}

TEST(WavetableOscillator, PhaseAtTheEndOfTheCycleReadsTheGuardSample)
{
    // Reads of phase 1 or just below interpolate up to the guard sample,
    // which repeats the start of the cycle, and stay inside the level.
    WavetableOscillator osc = readyOscillator();
    osc.selectLevel(1e-4);
    osc.setMorph(0.5f);
    for (const double phase : {std::nextafter(1.0, 0.0), 1.0})
        EXPECT_EQ(osc.sampleAt(phase), osc.sampleAt(0.0)) << phase;
}

TEST(AdvancePhase, KeepsTheFractionalPart)
{
    struct Case {
        double phase;
        double increment;
        double next;
    };
    const Case cases[] = {
        {0.0, 0.45, 0.45},
        {0.75, 0.5, 0.25},
        {std::nextafter(1.0, 0.0), 0x1p-53, 0.0},
        {0.5, 0.0, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(advancePhase(c.phase, c.increment), c.next) << c.phase << " + " << c.increment;
}

// The advance avoids floor where it can; it must still give the very bits
// of next - floor(next), for the phases and increments the engine uses and
// for anything else.
TEST(AdvancePhase, GivesTheBitsOfNextMinusFloor)
{
    const auto expectFloorBits = [](double phase, double increment) {
        const double next = phase + increment;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(advancePhase(phase, increment)),
                  std::bit_cast<std::uint64_t>(next - std::floor(next)))
            << phase << " + " << increment;
    };
    const double below1 = std::nextafter(1.0, 0.0);
    const double edges[][2] = {
        {0.0, 0.0},
        {-0.0, -0.0},
        {0.0, -0.0},
        {-0.0, 0.0},
        {below1, below1},
        {0.5, 0.5},
        {below1, 0.0},
        {0.25, -0.5},
        {1.5, 0.75},
        {-3.25, 0.0},
        {1e300, 0.1},
        {0.3, 0x1p-60},
        {below1, 0x1p-53},
        {std::numeric_limits<double>::infinity(), 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.1},
    };
    for (const auto& edge : edges)
        expectFloorBits(edge[0], edge[1]);

    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> phase(0.0, 1.0);
    std::uniform_real_distribution<double> increment(0.0, 0.45);
    for (int i = 0; i < 100000; ++i)
        expectFloorBits(phase(random), increment(random));
}

// Harmonic amplitudes (2/N |X_k|) of bins first..last of a rendered signal.
std::vector<double> amplitudes(const std::vector<float>& signal, std::size_t first, std::size_t last)
{
    const std::size_t n = signal.size();
    std::vector<std::complex<double>> kernel(n);
    for (std::size_t j = 0; j < n; ++j)
        kernel[j] = std::polar(1.0, -twoPi * static_cast<double>(j) / static_cast<double>(n));
    std::vector<double> result;
    for (std::size_t k = first; k <= last; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            sum += static_cast<double>(signal[j]) * kernel[(j * k) % n];
        result.push_back(2.0 * std::abs(sum) / static_cast<double>(n));
    }
    return result;
}

TEST(WavetableOscillator, HighNotesDoNotAliasAboveThreeTenthsOfTheRate)
{
    // 4800 samples at 48 kHz: every test frequency is a whole number of
    // 10 Hz bins, so the rendered signal is periodic and needs no window.
    constexpr float rate = 48000.0f;
    constexpr std::size_t length = 4800;
    constexpr std::size_t binHz = 10;
    constexpr std::size_t firstAbove = 14400 / binHz + 1;
    // Linear interpolation images harmonic m of the table at about
    // (m / 2048)² of its amplitude, here below 3e-6 of the fundamental; float
    // rounding leaves about 1e-9 per bin. A harmonic that really sits above
    // the limit is far louder (1/m of the fundamental for the square).
    constexpr double threshold = 1e-5;
    struct Case {
        float frequency;
        float amount;
    };
    for (const Case c : {Case{1000.0f, 1.0f}, Case{2500.0f, 1.0f}, Case{2500.0f, 0.5f}, Case{5000.0f, 1.0f}}) {
        WavetableOscillator osc = readyOscillator();
        const double increment = updateRingModulator(osc, c.frequency, c.amount, rate);
        const auto render = [&] {
            std::vector<float> signal(length);
            double phase = 0.0;
            for (float& sample : signal) {
                sample = osc.sampleAt(phase);
                phase = advancePhase(phase, increment);
            }
            return signal;
        };
        const std::size_t fundamentalBin = static_cast<std::size_t>(c.frequency) / binHz;
        std::vector<float> signal = render();
        const double fundamental = amplitudes(signal, fundamentalBin, fundamentalBin)[0];
        ASSERT_GT(fundamental, 0.5) << c.frequency;
        double worst = 0.0;
        for (const double a : amplitudes(signal, firstAbove, length / 2))
            worst = std::max(worst, a);
        EXPECT_LT(worst, threshold * fundamental) << c.frequency << " " << c.amount;

        // The same note read from the widest level does alias: the check
        // above can tell.
        if (c.amount == 1.0f) {
            osc.levelIndex = 0;
            osc.updateGain();
            signal = render();
            double aliased = 0.0;
            for (const double a : amplitudes(signal, firstAbove, length / 2))
                aliased = std::max(aliased, a);
            EXPECT_GT(aliased, 1e-3 * fundamental) << c.frequency;
        }
    }
}

} // namespace
} // namespace tessavane

// However the controls are set and whatever MIDI arrives, an input within
// ±1 gives an output that is finite and within a bound that follows from
// the design; and once input and feedback stop, the echoes die away.
//
// The largest output magnitude for an input within ±1
// ----------------------------------------------------
// Per channel, out = x·dry + r·wet·Σ t_j·pan_j over the four taps.
//
// - |x| ≤ 1. dry and wet are smoothers gliding between cosine and sine
//   values in 0..1, and a smoother's value never leaves the span of its
//   start and its target, so dry ≤ 1 and wet ≤ 1. The reset fade factor r
//   runs from 1 down to 0. Pan gains are a cosine and a sine: |pan| ≤ 1.
// - A tap: t = (h + (y − h)·mix)·level with mix and level in 0..1, a convex
//   blend scaled down, so |t| ≤ max(|h|, |y|).
// - h, a head of the delay line: the line only ever holds values clamped
//   to ±1, and a head crossfade is a convex blend of two of them: |h| ≤ 1.
// - y, the module output (during a module crossfade a convex blend of two
//   module outputs), for |h| ≤ 1:
//   - Off: y = h, |y| ≤ 1.
//   - Comb and OddComb: softClip never exceeds 1.
//   - Ladder: y = outputGain·z4, and the stage clamp holds |z4| ≤ 1.
//     outputGain = (kRaw + 1)/(kRaw/3.4 + 1)·atten(A) grows with
//     kRaw = (1 + g·X²)²·A, whose factor rises from 4 for low notes to 9 at
//     the fs/6 ceiling (g = 1/2, X = 2). The maximum over A of
//     (9A + 1)/(9A/3.4 + 1)·10^(−0.65·((A − 0.3)/0.7)²) is 2.16754, at
//     A ≈ 0.407: ladderGainBound.
//   - RingMod: |y| ≤ |h|·1.2405382·gain·max|(1 − w)·a + w·b|, and the gain
//     holds the crossfade at RMS 0.57. No sine/square crossfade has a crest
//     factor above the sine's √2, so the modulator peaks at
//     1.2405382·0.57·√2 = 1.0000: ringPeakBound. Both constants are checked
//     against the code and the tables below.
//   So |y| ≤ M = max(1, ladderGainBound, ringPeakBound) and |t| ≤ M.
// - Four taps on one channel: |out| ≤ 1 + 4·M = 9.6704.
//
// How long the echoes can last
// ----------------------------
// After input and feedback stop, the feedback smoother reaches exactly 0
// within 16.2 time constants of 20 ms (it snaps once 1e-7 from its target),
// 0.33 s; from then on only zeros are written. Every head reads at most 24 s
// back, so 24.33 s later every head reads silence. Off and RingMod are then
// silent at once. The combs ring on:
// - Their loop gain g ≤ 0.9995 is largest at DC, where the loss filter
//   passes everything, and the output scale makes k·outputGain/(1 − g) at
//   most 5.012·((1 + g)/(1 − g))^(1/4) = 5.012·7.95 ≈ 40 per tap: four taps
//   start at most 44 dB above full scale.
// - OddComb's slowest mode is its fundamental, which falls 60 dB in at most
//   the Amount's 10 s. Comb also rings at DC, where the loss filter does not
//   damp: per pass it keeps g rather than g·lossGain, and with
//   lossGain = 0.999 this stretches 10 s to at most 3 × 10 s = 30 s (at the
//   notes where g just reaches its cap, near 460 Hz).
// Silence here is −80 dBFS (1e-4), far below anything audible next to a
// full-scale signal. From +44 dB that is 124 dB of decay: 20.7 s for OddComb
// and 62.1 s for Comb after the line has emptied.
// The ladder at 100 % Amount sits on the edge of self-oscillation by design
// and may keep ringing, bounded, until a reset; for it the test checks only
// that Control Change 120 silences it.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/control_input.h"
#include "modules/ladder_filter.h"
#include "modules/wavetable_oscillator.h"
#include "params/module_kind.h"
#include "support/direct_plugin.h"
#include "support/output_bound.h"
#include "wavetable/wavetable_cache.h"

namespace tessavane {
namespace {

using enum ModuleKind;

constexpr double lineEmptySeconds = 0.33 + 24.0;
constexpr double oddCombDecaySeconds = 20.7;
constexpr double combDecaySeconds = 62.1;
constexpr float silence = 1e-4f;

// Driving time of each of the ten soak segments (five kinds at two notes):
// ten minutes in all, sanitizer build included.
constexpr double soakDriveSeconds = 60.0;

// ---------------------------------------------------------------------------
// The two module constants, against the code and the tables.

TEST(OutputBound, LadderGainNeverExceedsItsBound)
{
    float largest = 0.0f;
    for (const float rate : {8000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        // Every pitch the controls and MIDI reach (24..131) in fine steps,
        // every Amount in 0.1 % steps.
        for (int step = 0; step <= 1070; ++step) {
            const float pitch = 24.0f + 0.1f * static_cast<float>(step);
            const float frequency = 440.0f * std::exp2((pitch - 69.0f) * 0.083333336f);
            for (int a = 0; a <= 1000; ++a) {
                const float amount = 0.001f * static_cast<float>(a);
                LadderFilter ladder;
                ladder.updateCoefficients(frequency, amount, (amount - 0.3f) * 1.4285715f, rate);
                largest = std::max(largest, ladder.outputGain);
            }
        }
    }
    EXPECT_LE(largest, ladderGainBound);
    // The bound is reached, not just respected: it is the ceiling's value.
    EXPECT_GT(largest, ladderGainBound - 0.001f);
}

TEST(OutputBound, RingModulatorPeakNeverExceedsItsBound)
{
    WavetableCache cache;
    cache.fill();
    WavetableOscillator oscillator;
    oscillator.setUp(cache, ringWaveIds);
    ASSERT_TRUE(oscillator.ready);

    double largest = 0.0;
    for (std::size_t level = 0; level < oscillator.levelCount; ++level) {
        double peak[3] = {0.0, 0.0, 0.0};
        for (std::size_t wave = 0; wave < 3; ++wave)
            for (const float s : oscillator.waves[wave]->levels[level].samples)
                peak[wave] = std::max(peak[wave], static_cast<double>(std::fabs(s)));
        for (std::size_t pair = 0; pair < 2; ++pair) {
            const PairEnergy& r = oscillator.pairEnergy[pair * oscillator.levelCount + level];
            // The gain of updateGain times the largest the crossfade can be.
            for (int step = 0; step <= 10000; ++step) {
                const double w = step / 10000.0;
                const double keep = 1.0 - w;
                const double energy = r.energyA * keep * keep + w * (w * r.energyB + 2.0 * keep * r.cross);
                const double gain = 0.57 / std::sqrt(energy);
                largest = std::max(largest, 1.2405382 * gain * (keep * peak[pair] + w * peak[pair + 1]));
            }
        }
    }
    EXPECT_LE(largest, ringPeakBound);
    EXPECT_GT(largest, 0.999);
}

// ---------------------------------------------------------------------------
// A driven instance and what it is checked for.

struct Check {
    float peak = 0.0f;
    std::string failure;

    // Looks at both outputs of the last block: finite and within the bound.
    void block(const DirectPlugin& plugin, std::uint32_t frames, double seconds, const std::string& where)
    {
        for (std::uint32_t i = 0; i < frames && failure.empty(); ++i) {
            for (const float v : {plugin.left[i], plugin.right[i]}) {
                if (!std::isfinite(v) || std::fabs(v) > outputBound) {
                    std::ostringstream text;
                    text << where << ": output " << v << " at " << seconds << " s (bound " << outputBound << ")";
                    failure = text.str();
                    break;
                }
                peak = std::max(peak, std::fabs(v));
            }
        }
    }
};

class Driver {
public:
    Driver(double rate, std::uint32_t seed) : plugin(rate), rate(rate), random(seed) {}

    DirectPlugin plugin;
    double rate;
    std::mt19937 random;
    Check check;
    double clock = 0.0; // seconds of audio processed

    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random); }

    // Input within ±1 of a kind chosen per block: noise, full-scale square,
    // DC at either rail, a full-scale sine, single impulses or silence.
    void fillInput(std::uint32_t frames)
    {
        const int shape = integer(0, 5);
        const float sign = chance(0.5) ? 1.0f : -1.0f;
        const int period = integer(2, 400);
        const float phaseStep = uniform(0.0f, 0.5f);
        for (std::uint32_t i = 0; i < frames; ++i) {
            float x = 0.0f;
            switch (shape) {
            case 0:
                x = uniform(-1.0f, 1.0f);
                break;
            case 1:
                x = (static_cast<int>(i) / period) % 2 == 0 ? 1.0f : -1.0f;
                break;
            case 2:
                x = sign;
                break;
            case 3:
                x = std::sin(6.2831855f * phaseStep * static_cast<float>(i));
                break;
            case 4:
                x = i % static_cast<std::uint32_t>(period) == 0 ? sign : 0.0f;
                break;
            default:
                break;
            }
            plugin.input[i] = std::clamp(x, -1.0f, 1.0f);
        }
    }

    // A chord of up to five notes favouring the extremes, a release, a tap
    // controller or All Sound Off, at random frames of the next block.
    void queueRandomMidi(std::uint32_t frames)
    {
        const auto frame = static_cast<std::int64_t>(integer(-8, static_cast<int>(frames) + 8));
        const auto channel = static_cast<std::uint8_t>(integer(0, 15));
        const int what = integer(0, 99);
        const auto note = [&] {
            static constexpr std::uint8_t extremes[] = {0, 11, 12, 23, 24, 126, 127};
            return chance(0.7) ? extremes[integer(0, 6)] : static_cast<std::uint8_t>(integer(0, 127));
        };
        if (what < 35) {
            const int count = integer(1, 5);
            for (int n = 0; n < count; ++n)
                plugin.queueMidi(frame, 0x90 | channel, note(),
                                 chance(0.7) ? 127 : static_cast<std::uint8_t>(integer(1, 127)));
        } else if (what < 65) {
            const int count = integer(1, 5);
            for (int n = 0; n < count; ++n)
                plugin.queueMidi(frame + n, (chance(0.5) ? 0x80 : 0x90) | channel, note(), 0);
        } else if (what < 97) {
            plugin.queueMidi(frame, 0xB0 | channel, static_cast<std::uint8_t>(integer(16, 31)),
                             chance(0.3) ? 127 : static_cast<std::uint8_t>(integer(0, 127)));
        } else {
            plugin.queueMidi(frame, 0xB0 | channel, 120, 0);
        }
    }

    // Processes `seconds` of audio; `prepare` may change ports and queue
    // MIDI before each block. Input stays within ±1.
    template <class Prepare> void drive(double seconds, bool withInput, const std::string& where, Prepare&& prepare)
    {
        const double end = clock + seconds;
        while (clock < end && check.failure.empty()) {
            const std::uint32_t frames = chance(0.1) ? static_cast<std::uint32_t>(integer(1, 1024)) : 2048;
            if (withInput)
                fillInput(frames);
            else
                std::fill_n(plugin.input.begin(), frames, 0.0f);
            prepare(frames);
            plugin.run(frames);
            check.block(plugin, frames, clock, where);
            clock += frames / rate;
        }
    }

    // Silence in, no MIDI: the peak output over `seconds`.
    float silentPeak(double seconds, const std::string& where)
    {
        const float before = check.peak;
        check.peak = 0.0f;
        drive(seconds, false, where, [](std::uint32_t) {});
        const float peak = check.peak;
        check.peak = std::max(before, peak);
        return peak;
    }

    void setTap(int tap, const char* name, float value) { plugin.control(tapSymbol(tap, name)) = value; }
};

std::string kindName(ModuleKind kind)
{
    static const char* names[] = {"Off", "Ladder", "RingMod", "Comb", "OddComb"};
    return names[static_cast<int>(kind)];
}

// ---------------------------------------------------------------------------
// A non-finite input sample reaches the output of its own frame through the
// dry path, and nothing else: the line stores it as silence, so it neither
// echoes nor feeds back.

struct NonFiniteCase {
    const char* name;
    float sample;
    float inputPercent;
    bool gliding; // a control glides through the block (per-frame path)
};

void PrintTo(const NonFiniteCase& c, std::ostream* out)
{
    *out << c.name;
}

class NonFiniteInput : public ::testing::TestWithParam<NonFiniteCase> {};

TEST_P(NonFiniteInput, LeavesNoTraceInTheEchoes)
{
    const NonFiniteCase& c = GetParam();
    DirectPlugin plugin(48000.0);
    ASSERT_TRUE(plugin.valid());
    plugin.control("feedback") = 100.0f;
    plugin.control("fbTime") = 0.0f;
    plugin.control("input") = c.inputPercent;
    for (int tap = 1; tap <= 4; ++tap) {
        plugin.control(tapSymbol(tap, "Time")) = 0.0f;
        plugin.control(tapSymbol(tap, "Level")) = 100.0f;
        plugin.control(tapSymbol(tap, "Module")) = static_cast<float>(tap % 5);
    }
    plugin.activate();

    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    constexpr std::uint32_t block = 512;
    constexpr std::uint32_t badFrame = 10;
    for (int b = 0; b < 200; ++b) {
        for (std::uint32_t i = 0; i < block; ++i)
            plugin.input[i] = noise(random);
        if (b == 1) {
            plugin.input[badFrame] = c.sample;
            if (c.gliding)
                plugin.control("mix") = 60.0f;
        }
        plugin.run(block);
        for (std::uint32_t i = 0; i < block; ++i) {
            if (b == 1 && i == badFrame)
                continue;
            ASSERT_TRUE(std::isfinite(plugin.left[i]) && std::isfinite(plugin.right[i]))
                << c.name << ": block " << b << ", frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, NonFiniteInput,
    ::testing::Values(NonFiniteCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 100.0f, false},
                      NonFiniteCase{"NaNGliding", std::numeric_limits<float>::quiet_NaN(), 100.0f, true},
                      NonFiniteCase{"Infinity", std::numeric_limits<float>::infinity(), 100.0f, false},
                      NonFiniteCase{"MinusInfinityGliding", -std::numeric_limits<float>::infinity(), 100.0f, true},
                      NonFiniteCase{"InfinityAtInputZero", std::numeric_limits<float>::infinity(), 0.0f, false},
                      NonFiniteCase{"InfinityAtInputZeroGliding", std::numeric_limits<float>::infinity(), 0.0f, true}),
    [](const ::testing::TestParamInfo<NonFiniteCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Random settings, random input within ±1.

class BoundedOutput : public ::testing::TestWithParam<double> {};

TEST_P(BoundedOutput, RandomSettingsStayFiniteAndWithinTheBound)
{
    const double rate = GetParam();
    Driver driver(rate, 20240601u + static_cast<std::uint32_t>(rate));
    ASSERT_TRUE(driver.plugin.valid());
    driver.plugin.activate();

    for (int trial = 0; trial < 40 && driver.check.failure.empty(); ++trial) {
        // Every port at a random value in or a little beyond its range
        // (the plug-in clamps), Amounts sometimes at the ladder's loudest.
        for (std::size_t row = 0; row < directControlCount; ++row) {
            const float low = ParameterTable[row].minimum;
            const float high = ParameterTable[row].maximum;
            const float span = high - low;
            driver.plugin.controls[row] = driver.uniform(low - 0.1f * span, high + 0.1f * span);
        }
        for (int tap = 1; tap <= 4; ++tap) {
            if (driver.chance(0.3))
                driver.setTap(tap, "Amount", 40.7f);
            if (driver.chance(0.3))
                driver.setTap(tap, "Level", 100.0f);
        }
        if (driver.chance(0.2))
            driver.plugin.activate();
        driver.drive(2.0, true, "trial " + std::to_string(trial), [&](std::uint32_t frames) {
            if (driver.chance(0.3))
                driver.queueRandomMidi(frames);
        });
    }
    EXPECT_EQ(driver.check.failure, "");
    std::cout << "peak output at " << rate << " Hz: " << driver.check.peak << " (bound " << outputBound << ")\n";
}

// ---------------------------------------------------------------------------
// The soak: feedback 100 %, every tap at full level on one module kind at
// full Amount and an extreme note, random moves of the other controls and
// random MIDI; then input and feedback stop and the echoes must die away.

TEST_P(BoundedOutput, SoakAtFullFeedbackThenDecay)
{
    const double rate = GetParam();
    Driver driver(rate, 777u + static_cast<std::uint32_t>(rate));
    ASSERT_TRUE(driver.plugin.valid());
    DirectPlugin& plugin = driver.plugin;

    struct Note {
        float octave;
        float note;
    };
    for (const Note extreme : {Note{0.0f, 0.0f}, Note{8.0f, 11.0f}}) {
        for (const ModuleKind kind : {Off, Ladder, RingMod, Comb, OddComb}) {
            const std::string where = kindName(kind) + " at octave " + std::to_string(static_cast<int>(extreme.octave));
            plugin.control("feedback") = 100.0f;
            plugin.control("input") = 100.0f;
            plugin.control("mix") = 100.0f;
            for (int tap = 1; tap <= 4; ++tap) {
                driver.setTap(tap, "Level", 100.0f);
                driver.setTap(tap, "Module", static_cast<float>(kind));
                driver.setTap(tap, "Amount", 100.0f);
                driver.setTap(tap, "Octave", extreme.octave);
                driver.setTap(tap, "Note", extreme.note);
                driver.setTap(tap, "Mix", 100.0f);
            }
            plugin.activate();

            driver.drive(soakDriveSeconds, true, where + ", driven", [&](std::uint32_t frames) {
                if (driver.chance(0.05)) {
                    plugin.control("tempo") = driver.uniform(40.0f, 300.0f);
                    plugin.control("fbTime") = static_cast<float>(driver.integer(0, 22));
                    plugin.control("mix") = driver.uniform(0.0f, 100.0f);
                    const int tap = driver.integer(1, 4);
                    driver.setTap(tap, "Time", static_cast<float>(driver.integer(0, 16)));
                    driver.setTap(tap, "Pan", driver.uniform(-100.0f, 100.0f));
                    driver.setTap(tap, "Mix", driver.uniform(0.0f, 100.0f));
                }
                if (driver.chance(0.15))
                    driver.queueRandomMidi(frames);
            });
            ASSERT_EQ(driver.check.failure, "");

            // Input and feedback stop. MIDI may have retuned, quietened or
            // silenced taps; the segment's settings come back first, so all
            // four taps ring out from where the drive left them.
            for (const char* name : {"Level", "Amount", "Note", "Octave"}) {
                std::array<float, 4> kept{};
                for (int tap = 1; tap <= 4; ++tap) {
                    kept[tap - 1] = plugin.control(tapSymbol(tap, name));
                    driver.setTap(tap, name, kept[tap - 1] == 0.0f ? 1.0f : 0.0f);
                }
                plugin.run(0);
                for (int tap = 1; tap <= 4; ++tap)
                    driver.setTap(tap, name, kept[tap - 1]);
                plugin.run(0);
            }
            plugin.control("feedback") = 0.0f;
            if (kind == Off || kind == RingMod) {
                driver.silentPeak(lineEmptySeconds, where + ", emptying");
                EXPECT_EQ(driver.silentPeak(1.0, where + ", empty"), 0.0f) << where;
            } else if (kind == Comb || kind == OddComb) {
                const double ring = kind == Comb ? combDecaySeconds : oddCombDecaySeconds;
                const float start = driver.silentPeak(1.0, where + ", decaying");
                driver.silentPeak(lineEmptySeconds + ring - 1.0, where + ", decaying");
                const float end = driver.silentPeak(1.0, where + ", decayed");
                EXPECT_LE(end, silence) << where;
                std::cout << where << ": " << start << " in the first second of the decay, " << end << " after "
                          << lineEmptySeconds + ring << " s\n";
            }
            ASSERT_EQ(driver.check.failure, "");

            // All Sound Off ends whatever still rings once its 5 ms fade is
            // over: from then on a silent input gives exact silence.
            const auto fade = static_cast<std::uint32_t>(std::ceil(rate * 0.005)) + 1;
            std::fill_n(plugin.input.begin(), fade, 0.0f);
            plugin.queueMidi(0, 0xB0, 120, 0);
            plugin.run(fade);
            driver.check.block(plugin, fade, driver.clock, where + ", All Sound Off fade");
            EXPECT_EQ(driver.silentPeak(0.5, where + ", after All Sound Off"), 0.0f) << where;
        }
    }
    EXPECT_EQ(driver.check.failure, "");
    std::cout << "soak at " << rate << " Hz: " << driver.clock << " s of audio, peak output " << driver.check.peak
              << " (bound " << outputBound << ")\n";
}

INSTANTIATE_TEST_SUITE_P(Rates, BoundedOutput, ::testing::Values(44100.0, 96000.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return std::to_string(static_cast<int>(info.param)) + "Hz";
                         });

} // namespace
} // namespace tessavane

/*
 * Checks a feedback comb resonator in three ways: by reading its tuned fields, by computing loop
 * delays from its coefficients, and by measuring the sound it gives out. The helpers build a
 * resonator of one kind and rate, tune it to a note and Amount through tuneComb, and feed it an
 * impulse whose response is then analysed with windowed correlations. A resonator carries its loop
 * contents from one process call to the next, so tests build a fresh one for each configuration.
 * The last test runs several resonators through processCombLanes and compares them with copies
 * stepped one by one.
 */
#include "modules/comb_resonator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace tessavane {
namespace {

using Complex = std::complex<double>;

// The constant is one twelfth, so an octave doubles the ratio: note 69 gives 1, note 81 gives 2
// and note 57 gives 0.5.
float noteRatio(float note)
{
    return std::exp2((note - 69.0f) * 0.083333336f);
}

// Maps Amount 0.3 to 0 and 1.0 to 1, since 1.4285715 is 1 / 0.7; 0.65 gives 0.5. Below 0.3 the
// result is negative, about -0.43 at Amount 0, and it is handed to tuneComb like that.
float attenuationArgument(float amount)
{
    return (amount - 0.3f) * 1.4285715f;
}

// Resonators are 32 kB each, so tests keep them on the heap.
std::unique_ptr<CombResonator> makeComb(bool halfPeriod, float rate)
{
    auto comb = std::make_unique<CombResonator>();
    // The kind has to be set before the rate: setSampleRate tunes the loop, and the loop length
    // depends on the kind. In the other order a half-period comb would start out with a
    // full-period delay.
    comb->halfPeriod = halfPeriod;
    comb->setSampleRate(rate);
    return comb;
}

// Tunes like the engine does for a note and Amount; returns the comb gain.
float tuneToNote(CombResonator& comb, float note, float amount)
{
    const float ratio = noteRatio(note);
    return tuneComb(comb, ratio, 440.0f * ratio, amount, attenuationArgument(amount));
}

// The impulse is only 0.1 high and the gain is 1, which keeps the response low on the clipper's
// curve, so that it shows the linear loop. The comb should be fresh or cleared, because an earlier
// ring would be mixed in.
std::vector<float> impulseResponse(CombResonator& comb, std::size_t length)
{
    std::vector<float> y(length);
    for (std::size_t n = 0; n < length; ++n)
        y[n] = comb.process(n == 0 ? 0.1f : 0.0f, 1.0f);
    return y;
}

// Hann-windowed correlation with a phasor referenced to absolute time, so
// the phase of two windows can be compared.
Complex windowedDft(const std::vector<float>& y, std::size_t from, std::size_t length, double hz, double rate)
{
    // The caller must supply at least from + length samples; the reads are not bounds-checked.
    Complex sum = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / length);
        // The phase counts from sample 0 of y and not from the start of the window. A steady tone
        // at exactly hz therefore gives the same angle wherever the window lies, and any change of
        // angle between two windows is a frequency error.
        const double n = static_cast<double>(from + i);
        sum += window * y[from + i] * std::polar(1.0, -2.0 * std::numbers::pi * hz * n / rate);
    }
    return sum;
}

// A ratio of 2 is 1200 cents and a ratio of 1.001 about 1.73. The sign tells sharp from flat, so
// callers take the absolute value.
double cents(double ratio)
{
    return 1200.0 * std::log2(ratio);
}

struct TuningReference {
    bool halfPeriod;
    std::uint64_t delayInteger;
};

TEST(CombResonator, StartsSilentAndUntuned)
{
    // With a loop gain of 0 and an output gain of 1, a new resonator feeds nothing back until it
    // is given a decay.
    const auto comb = std::make_unique<CombResonator>();
    EXPECT_EQ(comb->frequency, 440.0f);
    EXPECT_EQ(comb->decayTime, 0.0f);
    EXPECT_EQ(comb->sampleRate, 48000.0f);
    EXPECT_EQ(comb->writeIndex, 0u);
    EXPECT_EQ(comb->delayInteger, 1u);
    EXPECT_EQ(comb->lossGain, 1.0f);
    EXPECT_EQ(comb->loopGain, 0.0f);
    EXPECT_EQ(comb->outputGain, 1.0f);
    EXPECT_FALSE(comb->halfPeriod);
    EXPECT_TRUE(std::all_of(comb->buffer.begin(), comb->buffer.end(), [](float v) { return v == 0.0f; }));
}

TEST(CombResonator, ReferenceTuningAt440HzAnd48kHz)
{
    // One period of 440 Hz at 48 kHz is 109.09 samples. The loss filter delays low frequencies by
    // about p / (1 - p) = 0.424, and 108 whole samples leave 0.667 for the allpass, which matches
    // (1 - c) / (1 + c) at c = 0.1995. Half a period is 54.55 samples; 53 whole ones leave about
    // 1.12, more than one sample, so the coefficient has to be slightly negative.
    for (const TuningReference& ref : {TuningReference{false, 108}, TuningReference{true, 53}}) {
        const auto comb = makeComb(ref.halfPeriod, 48000.0f);
        EXPECT_EQ(comb->tunedFrequency, 440.0f);
        EXPECT_EQ(comb->delayInteger, ref.delayInteger);
        EXPECT_FLOAT_EQ(comb->lossPole, 0.29780394f);
        EXPECT_FLOAT_EQ(comb->lossGain, 0.999f);
        if (ref.halfPeriod) {
            EXPECT_LT(comb->allpassCoefficient, 0.0f);
            EXPECT_GT(comb->allpassCoefficient, -0.1f);
        } else {
            EXPECT_FLOAT_EQ(comb->allpassCoefficient, 0.19953023f);
        }
    }
}

TEST(CombResonator, NoDecayMeansNoFeedback)
{
    const auto comb = makeComb(false, 48000.0f);
    // A real decay is set first, so that setting it to zero has a loop gain to take away.
    comb->setDecay(1.0f);
    EXPECT_NE(comb->loopGain, 0.0f);
    comb->setDecay(0.0f);
    EXPECT_EQ(comb->loopGain, 0.0f);
    EXPECT_EQ(comb->outputGain, 1.0f);

    // The step is then the input times the gain through the clipper, with no
    // echo once the loop length has passed.
    std::mt19937 noise(3);
    for (int n = 0; n < 1000; ++n) {
        // The generator's 32-bit values are scaled to the range -1 to 1. With the gain of about 3
        // dB, the loudest samples reach 1.41 before the clipper.
        const float x = static_cast<float>(noise()) / 2147483648.0f - 1.0f;
        ASSERT_EQ(comb->process(x, 1.4125376f), softClip(1.4125376f * x)) << n;
    }
}

TEST(CombResonator, LoopGainAtHalfAmountGivesOneSecondDecay)
{
    for (bool halfPeriod : {false, true}) {
        const auto comb = makeComb(halfPeriod, 48000.0f);
        tuneComb(*comb, 1.0f, 440.0f, 0.5f, attenuationArgument(0.5f));
        EXPECT_NEAR(comb->decayTime, 1.0f, 1e-6f);
        // The constants are ln(1000) and half of it, since 60 dB is a factor of 1000 in amplitude.
        // A full-period loop makes 440 passes in the one-second decay, so each pass keeps
        // exp(-6.9077554 / 440) = 0.9844. A half-period loop makes 880 passes and keeps 0.9922 on
        // each, with the sign inverted.
        const float perPass = halfPeriod ? -std::exp(-3.4538777f / 440.0f) : std::exp(-6.9077554f / 440.0f);
        // The loss filter already takes a little off the fundamental on each pass. Dividing by its
        // gain there, 0.999, makes filter and loop gain together give the wanted decay.
        EXPECT_FLOAT_EQ(comb->loopGain, perPass / comb->lossGain) << halfPeriod;
        const double g = std::fabs(comb->loopGain);
        // The normalisation uses the size of the loop gain only, so the negative gain of a
        // half-period loop is made positive first.
        EXPECT_NEAR(comb->outputGain, std::sqrt((1.0 - g) * std::sqrt(1.0 - g * g)), 1e-6) << halfPeriod;
    }
}

TEST(CombResonator, LongDecaysOnHighNotesAreCapped)
{
    // The capped output gain is the normalisation evaluated at the cap.
    const float cap = 0.9995f;
    EXPECT_EQ(std::sqrt((1.0f - cap) * std::sqrt(1.0f - cap * cap)), 0.003976256f);
    for (bool halfPeriod : {false, true}) {
        const auto comb = makeComb(halfPeriod, 48000.0f);
        // At this pitch a ten-second decay would need a gain of about 0.99983 per full-period
        // pass, and about 0.99992 per half-period pass. Both lie above the cap, so both kinds must
        // end up exactly on it, with only the sign differing.
        comb->setFrequency(4186.009f);
        comb->setDecay(10.0f);
        EXPECT_EQ(comb->loopGain, halfPeriod ? -0.9995f : 0.9995f);
        EXPECT_EQ(comb->outputGain, 0.003976256f);
    }
}

TEST(CombResonator, AmountSetsDecayTimeAndCombGain)
{
    struct Case {
        bool halfPeriod;
        float amount;
        float decaySeconds;
        double gainDb;
    };
    // Decay time is 0.1 * 100^Amount seconds, so 0.5 gives 1 s and 1.0 gives 10 s. Comb gain in dB
    // is a base of 3, or 5 for half-period loops, plus 11 * x^1.5, where x is the attenuation
    // argument. At Amount 0.65, x is 0.5 and the gain about 6.89 dB. Amounts 0 and 0.3 expect the
    // same gain, so a negative x has to count as zero.
    const Case cases[] = {
        {false, 0.0f, 0.1f, 3.0},
        {false, 0.3f, 0.3981072f, 3.0},
        {false, 0.65f, 1.9952623f, 3.0 + 11.0 * std::pow(0.5, 1.5)},
        {false, 1.0f, 10.0f, 14.0},
        {true, 0.0f, 0.1f, 5.0},
        {true, 0.3f, 0.3981072f, 5.0},
        {true, 1.0f, 10.0f, 16.0},
    };
    for (const Case& c : cases) {
        const auto comb = makeComb(c.halfPeriod, 48000.0f);
        const float gain = tuneComb(*comb, 1.0f, 440.0f, c.amount, attenuationArgument(c.amount));
        EXPECT_NEAR(gain, std::pow(10.0, c.gainDb / 20.0), 2e-6 * gain) << c.halfPeriod << " " << c.amount;
        EXPECT_NEAR(comb->decayTime, c.decaySeconds, 2e-6f * c.decaySeconds) << c.halfPeriod << " " << c.amount;
    }
}

TEST(CombResonator, FrequencyIsLimitedToWhatTheBufferHolds)
{
    struct Case {
        bool halfPeriod;
        float requested;
        double expected;
    };
    // Both upper limits leave a loop of four samples: 48000 / 12000 for a full period and 24000 /
    // 6000 for a half. Both lower limits give a loop of 8189 samples, about 5.86 Hz and 2.93 Hz. A
    // request of 0 Hz has to land on the lower limit too, instead of asking for an endless loop.
    const Case cases[] = {
        {false, 20000.0f, 12000.0},     {true, 20000.0f, 6000.0},        {false, 1.0f, 48000.0 / 8189.0},
        {true, 1.0f, 24000.0 / 8189.0}, {false, 0.0f, 48000.0 / 8189.0},
    };
    for (const Case& c : cases) {
        const auto comb = makeComb(c.halfPeriod, 48000.0f);
        comb->setFrequency(c.requested);
        // The request is kept as it was given; only tunedFrequency carries the limited value.
        EXPECT_EQ(comb->frequency, c.requested);
        EXPECT_NEAR(comb->tunedFrequency, c.expected, 1e-6 * c.expected) << c.halfPeriod << " " << c.requested;
        EXPECT_GE(comb->delayInteger, 1u);
        EXPECT_LE(comb->delayInteger, 8188u);
    }
}

TEST(CombResonator, NotesAboveTheTopCAreTunedToIt)
{
    for (bool halfPeriod : {false, true}) {
        const auto comb = makeComb(halfPeriod, 48000.0f);
        // Note 120 would be about 8372 Hz, and 4186.009 Hz is note 108. Here frequency itself
        // holds the capped value, so the cap is applied before the pitch is stored, unlike the
        // buffer limits, which change only tunedFrequency.
        tuneToNote(*comb, 120.0f, 0.5f);
        EXPECT_EQ(comb->frequency, 4186.009f);
        EXPECT_EQ(comb->tunedFrequency, 4186.009f);
        // A lower note afterwards shows that the cap does not stick: note 100 is 31 semitones
        // above 440 Hz, about 2637 Hz.
        tuneToNote(*comb, 100.0f, 0.5f);
        EXPECT_FLOAT_EQ(comb->frequency, 440.0f * std::exp2(31.0f / 12.0f));
    }
}

TEST(CombResonator, LowestNoteFitsAt192kHz)
{
    // One period of 32.7 Hz at 192 kHz is about 5871.6 samples, which is still below the longest
    // loop, so the pitch must come through unlimited.
    const auto comb = makeComb(false, 192000.0f);
    comb->setFrequency(32.7f);
    EXPECT_EQ(comb->tunedFrequency, 32.7f);
    EXPECT_GT(comb->delayInteger, 5860u);
    EXPECT_LT(comb->delayInteger, 5875u);
}

// The loop's total phase delay at the fundamental, N plus the allpass and
// loss filter delays with the stored single-precision coefficients, is one
// period (or half a period) of the note: to 1e-4 cent for loops of 40 samples
// and more, within a tenth of a cent for the few-sample loops of top notes.
TEST(CombResonator, LoopLengthMatchesTheNoteAcrossTheRange)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (bool halfPeriod : {false, true}) {
            const auto comb = makeComb(halfPeriod, rate);
            for (float note = 24.0f; note <= 108.0f; note += 1.0f) {
                tuneToNote(*comb, note, 0.5f);
                const double w = 2.0 * std::numbers::pi * comb->tunedFrequency / rate;
                // z is a delay of one sample at the fundamental. Putting it into a filter's
                // transfer function gives the phase shift there, and the negative angle divided by
                // w turns that into a delay in samples.
                const Complex z = std::polar(1.0, -w);
                const double c = comb->allpassCoefficient;
                const double p = comb->lossPole;
                const double allpassDelay = -std::arg((c + z) / (1.0 + c * z)) / w;
                const double lossDelay = -std::arg((1.0 - p) / (1.0 - p * z)) / w;
                const double loop = static_cast<double>(comb->delayInteger) + allpassDelay + lossDelay;
                const double wanted = (halfPeriod ? rate / 2.0 : rate) / comb->tunedFrequency;
                // Two allpass corrections leave up to a tenth of a cent on the
                // shortest loops, where the allpass delay nears 1.5 samples.
                EXPECT_LT(std::fabs(cents(loop / wanted)), wanted >= 40.0 ? 1e-4 : 0.1)
                    << rate << " " << halfPeriod << " " << note;
                // Keeping the allpass delay near one sample keeps its coefficient small. At low
                // frequencies c is (1 - d) / (1 + d), so 0.4 samples means about 0.43 and 1.6
                // samples about -0.23.
                EXPECT_GT(allpassDelay, 0.4) << rate << " " << halfPeriod << " " << note;
                EXPECT_LT(allpassDelay, 1.6) << rate << " " << halfPeriod << " " << note;
            }
        }
}

// The same seen from outside: the ringing fundamental of an impulse response,
// from the phase it advances between two windows a second apart.
TEST(CombResonator, ImpulseRingsAtTheNote)
{
    for (float rate : {44100.0f, 96000.0f})
        for (bool halfPeriod : {false, true})
            for (float note : {24.0f, 33.0f, 57.0f, 81.0f, 95.0f, 105.0f, 108.0f}) {
                const auto comb = makeComb(halfPeriod, rate);
                // Full Amount gives the longest decay, so the fundamental is still ringing in the
                // later window.
                tuneToNote(*comb, note, 1.0f);
                const auto window = static_cast<std::size_t>(rate / 2);
                const auto gap = static_cast<std::size_t>(rate);
                const std::vector<float> y = impulseResponse(*comb, window + gap + window);
                const double f = comb->tunedFrequency;
                // The first window starts a quarter of a second in, past the attack, and the
                // second one lies exactly gap samples later. Together they end at window / 2 + gap
                // + window, inside the rendered length.
                const Complex early = windowedDft(y, window / 2, window, f, rate);
                const Complex late = windowedDft(y, window / 2 + gap, window, f, rate);
                // A tone that is off by d Hz turns by 2 * pi * d between windows one second apart,
                // so an angle of pi / 2 means 0.25 Hz. Errors beyond half a hertz would wrap round
                // and read too small.
                const double measured = f + std::arg(late / early) * rate / (2.0 * std::numbers::pi * gap);
                const double loopSamples = (halfPeriod ? rate / 2.0 : rate) / f;
                EXPECT_LT(std::fabs(cents(measured / f)), loopSamples >= 20.0 ? 0.002 : 0.1)
                    << rate << " " << halfPeriod << " " << note;
            }
}

// A full-period loop resonates at every multiple of the note; a half-period
// loop with inverted feedback at the odd multiples only.
TEST(CombResonator, HarmonicPatternOfTheTwoKinds)
{
    constexpr double rate = 48000.0;
    constexpr double f = 440.0;
    for (bool halfPeriod : {false, true}) {
        const auto comb = makeComb(halfPeriod, rate);
        tuneComb(*comb, 1.0f, static_cast<float>(f), 0.5f, attenuationArgument(0.5f));
        const std::vector<float> y = impulseResponse(*comb, static_cast<std::size_t>(rate));
        ASSERT_LT(*std::max_element(y.begin(), y.end()), 0.5f); // clipper never engaged
        // The response lasts one second, so every whole frequency in hertz fits a whole number of
        // cycles. The harmonics of 440 Hz and the points halfway between them, multiples of 220
        // Hz, can thus be measured without a window.
        const auto level = [&](double hz) {
            Complex sum = 0.0;
            for (std::size_t n = 0; n < y.size(); ++n)
                sum += static_cast<double>(y[n]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * n / rate);
            return std::abs(sum);
        };
        for (int k = 1; k <= 8; ++k) {
            const double atHarmonic = level(k * f);
            const double between = std::max(level((k - 0.5) * f), level((k + 0.5) * f));
            // After half a period an even harmonic is back in phase, so the inverted feedback
            // works against it, while an odd one is inverted twice and adds up. Even harmonics are
            // therefore compared with their odd neighbours.
            if (halfPeriod && k % 2 == 0) {
                const double oddPeaks = std::min(level((k - 1) * f), level((k + 1) * f));
                EXPECT_LT(atHarmonic, 0.05 * oddPeaks) << "even harmonic " << k;
            } else {
                EXPECT_GT(atHarmonic, 10.0 * between) << halfPeriod << " harmonic " << k;
            }
        }
    }
}

// The fundamental falls by 60 dB in the Amount's T60.
TEST(CombResonator, FundamentalDecaysInTheAmountsDecayTime)
{
    constexpr float rate = 48000.0f;
    for (bool halfPeriod : {false, true})
        for (float amount : {0.0f, 0.5f, 0.8f}) {
            const auto comb = makeComb(halfPeriod, rate);
            tuneComb(*comb, 1.0f, 440.0f, amount, attenuationArgument(amount));
            const double t60 = comb->decayTime;
            // All lengths scale with the decay time. For a T60 of 1 s the windows are 0.2 s long,
            // the first starts at 0.1 s and the second 0.5 s after it, where the level should be
            // 30 dB lower.
            const auto window = static_cast<std::size_t>(t60 * rate / 5.0);
            const auto start = static_cast<std::size_t>(t60 * rate / 10.0);
            const auto span = static_cast<std::size_t>(t60 * rate / 2.0);
            const std::vector<float> y = impulseResponse(*comb, start + span + window);
            const double early = std::abs(windowedDft(y, start, window, 440.0, rate));
            const double late = std::abs(windowedDft(y, start + span, window, 440.0, rate));
            // Both windows have the same length and shape, so the decay inside them cancels in the
            // ratio. A drop of 30 dB over 0.5 s gives 60 * 0.5 / 30 = 1 s.
            const double measured = 60.0 * span / rate / (20.0 * std::log10(early / late));
            EXPECT_NEAR(measured / t60, 1.0, 0.02) << halfPeriod << " " << amount;
        }
}

TEST(CombResonator, ClearSilencesTheLoopButKeepsTheTuning)
{
    const auto comb = makeComb(true, 48000.0f);
    tuneToNote(*comb, 60.0f, 1.0f);
    for (int n = 0; n < 10000; ++n)
        comb->process(n % 91 < 45 ? 1.0f : -1.0f, 1.0f);
    const float loopGain = comb->loopGain;
    const std::uint64_t delay = comb->delayInteger;
    comb->clear();
    EXPECT_EQ(comb->writeIndex, 0u);
    EXPECT_EQ(comb->loopGain, loopGain);
    EXPECT_EQ(comb->delayInteger, delay);
    // The loop is about 92 samples long and its gain is unchanged, so anything left in the buffer
    // or in the filters would come round many times in 20000 steps. The output has to be exactly
    // zero.
    for (int n = 0; n < 20000; ++n)
        ASSERT_EQ(comb->process(0.0f, 1.0f), 0.0f) << n;
}

// Three minutes of a full-scale square at the note and then noise, at full
// Amount and the extreme notes: the output stays within the clipper's ±1, the
// loop stays finite and bounded, and once the input stops it dies away.
TEST(CombResonator, LoudInputAtFullAmountStaysBoundedAndDecays)
{
    constexpr int rate = 48000;
    constexpr int drive = 3 * 60 * rate;
    constexpr int silence = 30 * rate;
    constexpr std::uint64_t mask = combBufferSize - 1;
    for (bool halfPeriod : {false, true})
        for (float note : {24.0f, 131.0f}) {
            const auto comb = makeComb(halfPeriod, rate);
            const float gain = tuneToNote(*comb, note, 1.0f);
            // The square follows the tuned pitch to drive the resonance hard. Note 131 is capped
            // to 4186 Hz and gives 11 samples, note 24 gives 1468. A minimum of 2 leaves room for
            // both a high and a low half.
            const int squarePeriod = std::max(2, static_cast<int>(rate / comb->tunedFrequency + 0.5f));
            std::mt19937 noise(11);
            float loopPeak = 0.0f;
            float tailPeak = 0.0f;
            for (int n = 0; n < drive + silence; ++n) {
                float x = 0.0f;
                if (n < drive / 2)
                    x = n % squarePeriod < squarePeriod / 2 ? 1.0f : -1.0f;
                else if (n < drive)
                    x = static_cast<float>(noise()) / 2147483648.0f - 1.0f;
                const float y = comb->process(x, gain);
                // This is the sample written last, just behind the write position. The mask takes
                // an index of 0 back to the last cell, which relies on the buffer size being a
                // power of two.
                const float w = std::fabs(comb->buffer[(comb->writeIndex - 1) & mask]);
                ASSERT_TRUE(std::isfinite(w)) << n;
                ASSERT_LE(std::fabs(y), 1.0f) << n;
                if (n < drive)
                    loopPeak = std::max(loopPeak, w);
                else if (n >= drive + silence - rate)
                    tailPeak = std::max(tailPeak, w);
            }
            // |loopGain| <= 0.9995 bounds the resonant gain near 2000.
            EXPECT_LT(loopPeak, 1e4f) << halfPeriod << " " << note;
            EXPECT_GT(loopPeak, 1.0f) << halfPeriod << " " << note;
            // Only the last of the 30 silent seconds counts for the tail. With a decay time of at
            // most 10 s, the level has by then fallen about 174 dB, well beyond the 120 dB asked
            // for here.
            EXPECT_LT(tailPeak, 1e-6f * loopPeak) << halfPeriod << " " << note;
        }
}

} // namespace
} // namespace tessavane

namespace tessavane {
namespace {

// Resonators side by side in vector lanes must give, lane by lane, exactly
// what each gives alone: both kinds, loops from the shortest (read right
// behind the write) to long ones, input loud enough for the soft clip's
// knee, over several runs of frames, with an empty lane.
TEST(CombLanes, EachLaneMatchesProcessBitForBit)
{
    struct Setup {
        bool halfPeriod;
        float note;
        float amount;
    };
    // Lanes 0 and 3 have loops of roughly 11 and 9 samples. Lane 1, at about 291 samples, is
    // longer than any run below, so its echoes cross from one run to the next. Lane 2 is the empty
    // one; its number is written out in the loops below and has to move with this list.
    const std::array<Setup, laneCount> setups{Setup{false, 131.0f, 1.0f}, Setup{true, 40.0f, 0.5f},
                                              Setup{false, 0.0f, 0.0f}, Setup{true, 100.0f, 0.95f}};
    std::array<std::unique_ptr<CombResonator>, laneCount> lanes;
    std::array<std::unique_ptr<CombResonator>, laneCount> alone;
    std::array<CombResonator*, laneCount> pointers{};
    std::array<float, laneCount> gains{};
    for (std::size_t lane = 0; lane < laneCount; ++lane) {
        lanes[lane] = makeComb(setups[lane].halfPeriod, 48000.0f);
        gains[lane] = tuneToNote(*lanes[lane], setups[lane].note, setups[lane].amount);
        // The copy is taken after tuning and before any sound, so both resonators start from the
        // same state.
        alone[lane] = std::make_unique<CombResonator>(*lanes[lane]);
        if (lane != 2)
            pointers[lane] = lanes[lane].get();
    }
    ASSERT_LE(lanes[0]->delayInteger, 16u); // far shorter than a run of frames

    std::mt19937 random(5);
    std::uniform_real_distribution<float> loud(-1.0f, 1.0f);
    // The odd lengths, down to a single frame, end runs at uneven places, and the state has to
    // carry over between them.
    for (const std::uint64_t frames : {1u, 3u, 256u, 100u, 256u, 64u}) {
        std::vector<std::array<float, laneCount>> in(frames), out(frames);
        for (auto& frame : in)
            for (float& x : frame)
                x = loud(random);
        processCombLanes(pointers, gains, reinterpret_cast<const float(*)[laneCount]>(in.data()),
                         reinterpret_cast<float(*)[laneCount]>(out.data()), frames);
        for (std::uint64_t k = 0; k < frames; ++k)
            for (const std::size_t lane : {0u, 1u, 3u}) {
                const float expected = alone[lane]->process(in[k][lane], gains[lane]);
                // Comparing the bits also tells 0.0 from -0.0, which a float comparison would
                // accept as equal.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[k][lane]), std::bit_cast<std::uint32_t>(expected))
                    << "lane " << lane << " frame " << k << ": " << out[k][lane] << " vs " << expected;
            }
    }
    // Equal outputs could hide a difference that comes out later, so the write position and the
    // whole loop are compared as well.
    for (const std::size_t lane : {0u, 1u, 3u}) {
        EXPECT_EQ(lanes[lane]->writeIndex, alone[lane]->writeIndex);
        EXPECT_TRUE(lanes[lane]->buffer == alone[lane]->buffer);
    }
}

} // namespace
} // namespace tessavane

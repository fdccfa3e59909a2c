/*
 * Drives TapDelayEngine directly and checks both its output and its internal fields, mostly by
 * exact float equality. A typical test builds an engine on the heap, moves controls through the
 * setters, calls resetEngine where the new values must stand at once, and then plays Noise through
 * process, processOne or playInBlocks. The delay line keeps its history between calls, so how much
 * was played before a check matters as much as the input under test. Tests that compare two
 * engines draw the signal into a vector first and feed it to both. Some start a reset fade by
 * writing resetCountdown themselves.
 */
#include "engine/tap_delay_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <vector>

#include "params/control_laws.h"
#include "params/note_division.h"

namespace tessavane {
namespace {

using enum ModuleKind;

// The instance is some 265 kB: always on the heap.
std::unique_ptr<TapDelayEngine> makePlugin()
{
    return std::make_unique<TapDelayEngine>();
}

// Reproducible test signal in -0.5..0.5.
struct Noise {
    // The fixed seed makes each test repeatable. Successive calls continue the sequence, so two
    // engines that must hear the same signal need one shared vector, not two calls to take.
    std::uint32_t state = 2024;
    float next()
    {
        // Unsigned overflow wraps modulo 2^32, which the generator relies on. Shifting by 8 leaves
        // 24 bits, which a float holds exactly; scaled by 2^-24 they lie in 0 up to but not
        // including 1. A shifted value of 8388608, for example, gives 0.5 - 0.5 = 0.
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }
    std::vector<float> take(std::size_t count)
    {
        std::vector<float> v(count);
        for (float& x : v)
            x = next();
        return v;
    }
};

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

void processInto(TapDelayEngine& plugin, const float* input, float* left, float* right, std::size_t frames)
{
    plugin.processBlock(input, left, right, frames);
}

// Plays the whole input as a single block and returns outputs of the same length. The engine's
// state carries over to the next call, so consecutive calls play one continuous signal.
Stereo process(TapDelayEngine& plugin, const std::vector<float>& input)
{
    Stereo out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    processInto(plugin, input.data(), out.left.data(), out.right.data(), input.size());
    return out;
}

struct Frame {
    float left;
    float right;
};

// Plays a block of one frame, which lets a test inspect or copy engine state between any two
// samples.
Frame processOne(TapDelayEngine& plugin, float x)
{
    Frame f{};
    processInto(plugin, &x, &f.left, &f.right, 1);
    return f;
}

// Collects the four global smoothers and six from each tap. The pointers lead into the engine
// itself, so they are valid only while it lives.
std::vector<SmoothedValue*> allSmoothers(TapDelayEngine& p)
{
    std::vector<SmoothedValue*> all{&p.inputGain, &p.feedbackGain, &p.dryGain, &p.wetGain};
    for (TapChannel& t : p.taps)
        for (SmoothedValue* s : {&t.level, &t.panLeft, &t.panRight, &t.mix, &t.pitch, &t.amount})
            all.push_back(s);
    return all;
}

// Only tap 1 sounds, 2000 samples back ("1/32 T" at 120 BPM), without
// feedback, and everything stands settled at its target.
void isolateShortTapOne(TapDelayEngine& p)
{
    p.setTapTime(0, 0.0f);
    p.setTapLevel(1, 0.0f);
    p.setTapLevel(2, 0.0f);
    p.setTapLevel(3, 0.0f);
    p.setFeedback(0.0f);
    p.resetEngine();
}

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Compares bit patterns rather than values, so 0.0 and -0.0 count as different and identical NaNs
// as equal. Returns npos when the signals match; a size mismatch is reported as 0, the same result
// as a difference in the first sample.
std::size_t firstBitDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
            return i;
    return npos;
}

TEST(EngineConstruction, StartsPreparedForFortyEightKilohertz)
{
    auto p = makePlugin();
    const DelayLine& line = *p->delayLine;
    EXPECT_EQ(p->sampleRate, 48000.0f);
    EXPECT_EQ(p->tempo, 120.0f);
    EXPECT_EQ(p->feedbackTimeIndex, 10u);
    // 24 seconds of samples: 16 beats at 40 BPM last 16 * 60 / 40 = 24 s, the longest delay the
    // tests below ask for without clamping.
    EXPECT_EQ(line.maxLength, 24u * 48000u);
    // The three fades last 30 ms, 10 ms and 5 ms: 1440, 480 and 240 samples at 48 kHz.
    EXPECT_EQ(line.fadeLength, 1440u);
    EXPECT_EQ(p->moduleFadeLength, 480u);
    EXPECT_EQ(p->resetFadeLength, 240u);
    EXPECT_EQ(p->controlCountdown, 0u);
    EXPECT_EQ(p->resetCountdown, 0u);

    // At 120 BPM a beat is 24000 samples, so the four taps stand at 0.5, 1, 1.5 and 2 beats and
    // the feedback head, the last entry, at 1 beat.
    const std::uint64_t lengths[headCount] = {12000, 24000, 36000, 48000, 24000};
    for (std::size_t h = 0; h < headCount; ++h) {
        EXPECT_EQ(line.heads[h].length, lengths[h]) << h;
        EXPECT_EQ(line.heads[h].pendingLength, lengths[h]) << h;
        EXPECT_FALSE(line.heads[h].fading) << h;
    }

    for (SmoothedValue* s : allSmoothers(*p))
        EXPECT_EQ(s->current, s->target);
    EXPECT_EQ(p->inputGain.current, 1.0f);
    EXPECT_EQ(p->feedbackGain.current, 0.35f);
    EXPECT_EQ(p->dryGain.current, 0.70710677f);
    EXPECT_EQ(p->wetGain.current, 0.70710677f);
    EXPECT_EQ(p->taps[0].level.current, 0.8f);
    // The first tap starts at pan -0.5. Mapping -1..1 onto 0..pi/2 gives an angle of 0.5 * pi/4 =
    // pi/8, whose cosine is the left gain.
    EXPECT_EQ(p->taps[0].panLeft.current, static_cast<float>(std::cos(std::numbers::pi / 8.0)));
    EXPECT_EQ(p->taps[3].level.current, 0.0f);

    for (const TapChannel& t : p->taps) {
        EXPECT_EQ(t.module, Off);
        EXPECT_EQ(t.previousModule, Off);
        EXPECT_EQ(t.moduleFadeCounter, 0u);
        EXPECT_EQ(t.level.coefficient, 0.99895889f);
        // Pitch and amount are smoothed once per 16 audio frames: 48000 / 16 = 3000.
        EXPECT_EQ(t.pitch.sampleRate, 3000.0f);
        EXPECT_EQ(t.pitch.current, 69.0f);
        // The reset tuned every tap to its settled values.
        EXPECT_EQ(t.appliedPitch, 69.0f);
        EXPECT_EQ(t.appliedAmount, 0.5f);
    }
}

// The values a new engine starts from, read from the controls' defaults,
// are exactly those it has always started from: the sound of an instance
// whose host never moves a control depends on their last bits.
struct StartTap {
    float level;
    float pan;
};

TEST(EngineConstruction, StartsFromTheDefaultsBitForBit)
{
    auto p = makePlugin();
    // Equality of floats would accept -0.0 for 0.0; the bit comparison does not, and any drift in
    // the last place shows as well.
    const auto same = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    EXPECT_TRUE(same(p->inputGain.target, 1.0f));
    EXPECT_TRUE(same(p->feedbackGain.target, 0.35f));
    EXPECT_TRUE(same(p->dryGain.target, 0.70710677f));
    EXPECT_TRUE(same(p->wetGain.target, 0.70710677f));
    EXPECT_TRUE(same(p->tempo, 120.0f));
    EXPECT_EQ(p->feedbackTimeIndex, 10u);

    const StartTap starts[tapCount] = {{0.8f, -0.5f}, {0.65f, 0.5f}, {0.5f, -0.25f}, {0.0f, 0.25f}};
    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        const TapChannel& channel = p->taps[tap];
        const StartTap& start = starts[tap];
        EXPECT_TRUE(same(channel.level.target, start.level)) << tap;
        EXPECT_TRUE(same(channel.pan, start.pan)) << tap;
        // The pan gains are the equal-power law's at the start position.
        const GainPair gains = equalPowerPan(start.pan);
        EXPECT_TRUE(same(channel.panLeft.target, gains.first)) << tap;
        EXPECT_TRUE(same(channel.panRight.target, gains.second)) << tap;
        EXPECT_TRUE(same(channel.mix.target, 1.0f)) << tap;
        EXPECT_TRUE(same(channel.pitch.target, 69.0f)) << tap;
        EXPECT_TRUE(same(channel.amount.target, 0.5f)) << tap;
        // The taps share one time index and still differ in length, because each stands at its own
        // multiple of the first tap's delay: 12000, 24000, 36000 and 48000 samples.
        EXPECT_EQ(channel.timeIndex, 7u) << tap;
        EXPECT_EQ(channel.note, 9) << tap;
        EXPECT_EQ(channel.octave, 3) << tap;
        EXPECT_EQ(channel.module, Off) << tap;
        EXPECT_FALSE(channel.modules.combs[0].halfPeriod) << tap;
        EXPECT_TRUE(channel.modules.combs[1].halfPeriod) << tap;
    }
}

// Expected fade lengths in samples at one rate. They are the same 30, 10 and 5 ms as at 48 kHz,
// rounded to whole samples: 5 ms at 44.1 kHz is 220.5, hence 221.
struct RateCase {
    float rate;
    std::uint64_t fadeLength;
    std::uint64_t moduleFadeLength;
    std::uint64_t resetFadeLength;
};

TEST(EnginePrepare, NewRateResizesTheLineAndRetimesEverything)
{
    const RateCase cases[] = {
        {44100.0f, 1323, 441, 221},
        {96000.0f, 2880, 960, 480},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate);
        auto p = makePlugin();
        p->prepare(c.rate);
        const DelayLine& line = *p->delayLine;
        EXPECT_EQ(p->sampleRate, c.rate);
        EXPECT_EQ(line.maxLength, static_cast<std::uint64_t>(24.0f * c.rate));
        // One slot more than the longest delay. With only maxLength slots a head that far back
        // would land on the slot being written; the extra one keeps the oldest sample apart from
        // the newest.
        EXPECT_EQ(line.buffer.size(), line.maxLength + 1);
        EXPECT_EQ(line.fadeLength, c.fadeLength);
        EXPECT_EQ(p->moduleFadeLength, c.moduleFadeLength);
        EXPECT_EQ(p->resetFadeLength, c.resetFadeLength);

        // The default quarter, half, three quarters and whole second.
        const auto second = static_cast<std::uint64_t>(c.rate);
        const std::uint64_t lengths[headCount] = {second / 4, second / 2, 3 * second / 4, second, second / 2};
        for (std::size_t h = 0; h < headCount; ++h) {
            EXPECT_EQ(line.heads[h].length, lengths[h]) << h;
            EXPECT_FALSE(line.heads[h].fading) << h;
        }

        const float controlRate = c.rate * 0.0625f;
        // These expressions are compared with the engine's coefficients for exact equality, so
        // regrouping the arithmetic could change the last bit and fail the test. At 48 kHz the
        // audio exponent is about -1/960, which gives the 0.99895889 checked at construction and a
        // time constant of 960 samples, or 20 ms.
        const float controlCoefficient = std::exp(-999.99994f / (20.0f * controlRate));
        const float audioCoefficient = std::exp(-999.99994f / (20.0f * c.rate));
        EXPECT_EQ(p->wetGain.sampleRate, c.rate);
        EXPECT_EQ(p->wetGain.coefficient, audioCoefficient);
        for (const TapChannel& t : p->taps) {
            for (const SmoothedValue* s : {&t.level, &t.panLeft, &t.panRight, &t.mix}) {
                EXPECT_EQ(s->sampleRate, c.rate);
                EXPECT_EQ(s->coefficient, audioCoefficient);
            }
            for (const SmoothedValue* s : {&t.pitch, &t.amount}) {
                EXPECT_EQ(s->sampleRate, controlRate);
                EXPECT_EQ(s->coefficient, controlCoefficient);
            }
            EXPECT_EQ(t.modules.combs[0].sampleRate, c.rate);
            EXPECT_EQ(t.modules.combs[1].sampleRate, c.rate);
        }
    }
}

TEST(EnginePrepare, SameRateKeepsTheLineAndClearsIt)
{
    auto p = makePlugin();
    Noise noise;
    // Dirties the line first; otherwise the check for zeros at the end would hold even if prepare
    // cleared nothing.
    process(*p, noise.take(1000));
    const DelayLine* before = p->delayLine.get();
    for (int i = 0; i < 2; ++i) {
        p->prepare(48000.0f);
        EXPECT_EQ(p->delayLine.get(), before);
    }
    EXPECT_EQ(p->delayLine->writeIndex, 0u);
    for (float sample : p->delayLine->buffer)
        ASSERT_EQ(sample, 0.0f);
}

TEST(EnginePrepare, AnEngineMovedBetweenRatesPlaysAsANewOne)
{
    // Down and up within the line's storage, and past it.
    auto moved = makePlugin();
    Noise noise;
    for (const float rate : {96000.0f, 8000.0f, 44100.0f, 96000.0f, 192000.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        moved->prepare(rate);
        auto fresh = makePlugin();
        fresh->prepare(rate);
        // Longer than the line at 8 kHz (192001 samples): its far end, which
        // its heads read first, was written at the rate before.
        const std::vector<float> input = noise.take(200000);
        const Stereo expected = process(*fresh, input);
        const Stereo got = process(*moved, input);
        EXPECT_EQ(got.left, expected.left);
        EXPECT_EQ(got.right, expected.right);
    }
}

// A tempo and a length in beats with the expected delay in samples, which is beats * 60 / tempo *
// 48000, rounded and kept within 1..maxLength.
struct LengthCase {
    float tempo;
    double beats;
    std::uint64_t samples;
};

TEST(DelayLengths, FollowTempoAndRate)
{
    auto p = makePlugin();
    const std::uint64_t maxLength = p->delayLine->maxLength;
    // At 300 BPM a beat is 9600 samples, so 800 is a twelfth of a beat. At 40 BPM a beat is 72000
    // samples: 16 beats fill the line exactly with 1152000, and 40 beats are clamped to the same
    // length. A delay of 0 beats is raised to 1 sample.
    const LengthCase cases[] = {
        {300.0f, NoteDivisionTable[0].beats, 800},
        {120.0f, 0.5, 12000},
        {97.0f, 1.0, 29691}, // 29690.72 rounds up
        {40.0f, 16.0, maxLength},
        {40.0f, 40.0, maxLength},
        {300.0f, 0.0, 1},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.beats);
        // Must come before the query, since delayLengthFor works from the engine's current tempo.
        p->setTempo(c.tempo);
        EXPECT_EQ(p->delayLengthFor(c.beats), c.samples);
    }
}

TEST(DelayLengths, LongestSettingsReachExactlyTheWholeBuffer)
{
    auto p = makePlugin();
    for (std::size_t tap = 0; tap < tapCount; ++tap)
        p->setTapTime(tap, 16.0f);
    p->setFbTime(22.0f);
    p->setTempo(40.0f);
    // The lengths are read with no block played in between, so the reset itself has to put the new
    // settings into the heads. The taps then stand at 4, 8, 12 and 16 beats, quarters of the
    // 1152000-sample line.
    p->resetEngine();
    const DelayLine& line = *p->delayLine;
    EXPECT_EQ(line.heads[0].length, line.maxLength / 4);
    EXPECT_EQ(line.heads[1].length, line.maxLength / 2);
    EXPECT_EQ(line.heads[2].length, 3 * line.maxLength / 4);
    EXPECT_EQ(line.heads[3].length, line.maxLength);
    EXPECT_EQ(line.heads[feedbackHead].length, line.maxLength);
}

TEST(BlockProcessor, SilentTapsLeaveOnlyTheDryPath)
{
    auto p = makePlugin();
    Noise noise;
    process(*p, noise.take(5000)); // something in the line to read
    for (std::size_t tap = 0; tap < tapCount; ++tap)
        p->setTapLevel(tap, 0.0f);
    p->setFeedback(0.0f);
    // The level smoothers need some 16 time constants to snap to zero.
    process(*p, noise.take(20000));
    for (const TapChannel& t : p->taps)
        ASSERT_EQ(t.level.current, 0.0f);

    // With the taps at exactly zero, nothing may be added to the dry product, not even a rounding
    // error, although the line still holds noise. That is why the comparison is exact.
    const std::vector<float> x = noise.take(30000);
    const Stereo out = process(*p, x);
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(out.left[i], x[i] * 0.70710677f) << i;
        ASSERT_EQ(out.right[i], x[i] * 0.70710677f) << i;
    }
}

TEST(BlockProcessor, FullFeedbackIsHeldAtFullScale)
{
    auto p = makePlugin();
    // Once the feedback head speaks, the fed-back signal is added to the steady 0.8 input. At full
    // feedback the first sum would be 0.8 + 0.8 = 1.6, so the line can hold 1 at most only if the
    // written sample is limited.
    p->setFeedback(100.0f);
    p->setInput(100.0f);
    p->resetEngine();
    // Three round trips through the 24000-sample feedback head.
    process(*p, std::vector<float>(3 * 24000 + 100, 0.8f));
    float largest = 0.0f;
    // The buffer is inspected rather than the output, because the output also carries the pan,
    // level and mix gains. Expecting a largest value of exactly 1 proves both that the limit holds
    // and that it was reached.
    for (float sample : p->delayLine->buffer) {
        ASSERT_GE(sample, -1.0f);
        largest = std::max(largest, sample);
    }
    EXPECT_EQ(largest, 1.0f);
}

TEST(BlockProcessor, ResetFadeScalesTheWetSignalThenSilencesTheTaps)
{
    // `reference` shares the history but never fades. Played silence at
    // mix 100 (wet gain exactly 1) it outputs the bare tap sum, which the
    // fading instance must scale by 239/240 .. 0 while its dry path stays.
    auto fading = makePlugin();
    auto reference = makePlugin();
    reference->setMix(100.0f);
    reference->resetEngine();
    ASSERT_EQ(reference->wetGain.current, 1.0f);
    Noise noise;
    const std::vector<float> history = noise.take(40000);
    process(*fading, history);
    process(*reference, history);

    // Starts the fade by hand. The countdown then falls by one per frame, so 240 frames run it to
    // exactly 0.
    fading->resetCountdown = fading->resetFadeLength;
    ASSERT_EQ(fading->resetFadeLength, 240u);
    const std::vector<float> x = noise.take(240);
    const Stereo faded = process(*fading, x);
    // The two engines get different input here, noise and silence, yet their taps still match: the
    // nearest head reads 12000 samples back, far beyond these 240 frames.
    const Stereo taps = process(*reference, std::vector<float>(240, 0.0f));
    const float dry = fading->dryGain.current;
    const float wet = fading->wetGain.current;
    for (std::size_t i = 0; i < 240; ++i) {
        SCOPED_TRACE(i);
        const float factor = static_cast<float>(239 - i) / 240.0f;
        // A tap sum of 0 would satisfy the next checks with any fade factor, so each frame must
        // have something to scale.
        ASSERT_NE(taps.left[i], 0.0f);
        // The grouping factor * wet is deliberate: float multiplication is not associative, and
        // another order could differ in the last bit.
        EXPECT_EQ(faded.left[i], x[i] * dry + taps.left[i] * (factor * wet));
        EXPECT_EQ(faded.right[i], x[i] * dry + taps.right[i] * (factor * wet));
    }
    EXPECT_EQ(fading->resetCountdown, 0u);

    // The history is gone: the first tap (12000 samples) speaks again only
    // when the sample written on the last fade frame comes round.
    const std::vector<float> after = noise.take(12000);
    const Stereo out = process(*fading, after);
    // Stops one frame short. The sample written on the last fade frame is 12000 samples old at
    // index 11999, the last of this block, and is checked separately below.
    for (std::size_t i = 0; i + 1 < after.size(); ++i)
        ASSERT_EQ(out.left[i], after[i] * dry) << i;
    EXPECT_NE(out.left.back(), after.back() * dry);
}

TEST(ModuleCrossfade, OutgoingKindFadesOutLinearly)
{
    auto p = makePlugin();
    isolateShortTapOne(*p);
    Noise noise;
    // 3000 frames exceed the 2000-sample delay, so the tap is reading noise, not silence, when the
    // module changes.
    process(*p, noise.take(3000));

    TapChannel& tap = p->taps[0];
    p->setTapModule(0, static_cast<float>(Ladder));
    ASSERT_EQ(tap.moduleFadeCounter, 480u);
    const float dry = p->dryGain.current;
    const float wet = p->wetGain.current;
    // Records whether the filter altered its input at least once. If it passed everything through,
    // the blend would equal both ends and the test would prove nothing.
    bool filterAudible = false;
    // 480 frames of crossfade and 10 beyond it, so the settled state is covered too.
    for (std::uint64_t frame = 0; frame < 490; ++frame) {
        SCOPED_TRACE(frame);
        // What the tap must do this frame: the filter on a copy of its
        // state, the pass-through of Off weighted by m / 480 on top.
        const float h = p->delayLine->readHead(0);
        // Works on a copy, because running the tap's own filter here would advance its state a
        // second time before processOne does.
        LadderFilter shadow = tap.modules.ladder;
        float y = shadow.process(h);
        filterAudible |= y != h;
        // Read before processOne counts it down. At m = 480 the old pass-through has full weight,
        // at 240 the two kinds share equally, and at m = 1 a weight of 1/480 remains.
        const std::uint64_t m = tap.moduleFadeCounter;
        if (m != 0)
            y = y + (h - y) * (static_cast<float>(m) / 480.0f);
        const float t = (h + (y - h) * tap.mix.current) * tap.level.current;
        const float x = noise.next();
        const Frame out = processOne(*p, x);
        EXPECT_EQ(out.left, x * dry + (0.0f + t * tap.panLeft.current) * wet);

        EXPECT_EQ(tap.moduleFadeCounter, m == 0 ? 0 : m - 1);
        // The outgoing kind is remembered until the counter reaches 0, after the 480th frame; from
        // then on both fields name the new kind.
        EXPECT_EQ(tap.previousModule, tap.moduleFadeCounter == 0 ? Ladder : Off);
    }
    EXPECT_TRUE(filterAudible);
}

TEST(ModuleCrossfade, SilentTapFreezesOnlyOnceItsLevelIsExactlyZero)
{
    auto p = makePlugin();
    isolateShortTapOne(*p);
    Noise noise;
    process(*p, noise.take(3000));
    TapChannel& tap = p->taps[0];
    p->setTapLevel(0, 0.0f);
    // Start a ring-modulator crossfade shortly before the level snaps, so
    // that the snap catches it half way.
    for (int frame = 0; frame < 48000 && tap.level.current >= 1.5e-7f; ++frame)
        processOne(*p, noise.next());
    // The loop above also ends after 48000 frames, so this confirms that it stopped because of the
    // level. Falling from 0.8 takes about 15.5 time constants of 960 samples, roughly 14900
    // frames.
    ASSERT_LT(tap.level.current, 1.5e-7f);
    p->setTapModule(0, static_cast<float>(RingMod));
    // The phase serves below as proof that the ring modulator ran, which needs an increment that
    // really moves it.
    ASSERT_GT(tap.modules.ring.increment, 0.0);

    int frozenFrames = 0;
    int processedFrames = 0;
    for (int frame = 0; frame < 2000; ++frame) {
        SCOPED_TRACE(frame);
        // Taken before the frame is played: a frame that starts with a nonzero level must still be
        // processed. In the 480 frames of the crossfade the level shrinks only to about exp(-0.5)
        // = 0.61 of its value, so the snap to zero has to come within that stretch.
        const bool audible = tap.level.current != 0.0f;
        const std::uint64_t counter = tap.moduleFadeCounter;
        const double phase = tap.modules.ring.phase;
        processOne(*p, noise.next());
        if (audible) {
            ASSERT_EQ(frozenFrames, 0) << "a frozen tap came back by itself";
            ++processedFrames;
            EXPECT_EQ(tap.moduleFadeCounter, counter - 1);
            EXPECT_NE(tap.modules.ring.phase, phase);
        } else {
            ++frozenFrames;
            EXPECT_EQ(tap.moduleFadeCounter, counter);
            EXPECT_EQ(tap.modules.ring.phase, phase);
        }
    }
    EXPECT_GT(processedFrames, 0);
    EXPECT_GT(frozenFrames, 0);
    // Frozen half way through the crossfade.
    EXPECT_GT(tap.moduleFadeCounter, 0u);
    EXPECT_LT(tap.moduleFadeCounter, 480u);

    const std::uint64_t counter = tap.moduleFadeCounter;
    const double phase = tap.modules.ring.phase;
    // Raising the level must wake the tap on the very next frame, with the crossfade and the phase
    // going on from where they froze rather than starting over.
    p->setTapLevel(0, 50.0f);
    processOne(*p, noise.next());
    EXPECT_EQ(tap.moduleFadeCounter, counter - 1);
    EXPECT_NE(tap.modules.ring.phase, phase);
}

TEST(EngineReset, EndsAModuleCrossfadeWithoutTouchingTheOutgoingKind)
{
    auto p = makePlugin();
    isolateShortTapOne(*p);
    // Comb is selected and then settled by the reset, so that the later change to Ladder fades out
    // a comb that has been running alone.
    p->setTapModule(0, static_cast<float>(Comb));
    p->resetEngine();
    Noise noise;
    process(*p, noise.take(3000));
    TapChannel& tap = p->taps[0];
    p->setTapModule(0, static_cast<float>(Ladder));
    process(*p, noise.take(10));
    ASSERT_EQ(tap.moduleFadeCounter, 470u);

    // The snapshot is taken after 10 of the 480 crossfade frames, with the comb still in use. The
    // count below makes sure it holds something other than zeros; an empty buffer would look the
    // same whether or not the reset cleared it.
    const auto combBefore = std::make_unique<CombResonator>(tap.modules.combs[0]);
    ASSERT_NE(std::count(combBefore->buffer.begin(), combBefore->buffer.end(), 0.0f),
              static_cast<std::ptrdiff_t>(combBufferSize));
    p->resetEngine();
    EXPECT_EQ(tap.moduleFadeCounter, 0u);
    EXPECT_EQ(tap.previousModule, Ladder);
    EXPECT_EQ(tap.module, Ladder);
    process(*p, noise.take(3000));
    // Neither cleared by the reset nor run afterwards.
    EXPECT_EQ(tap.modules.combs[0].writeIndex, combBefore->writeIndex);
    EXPECT_TRUE(tap.modules.combs[0].buffer == combBefore->buffer);
}

TEST(EngineReset, CancelsARunningResetFade)
{
    // Both instances see the same signal; one is also fading when both are
    // reset. Afterwards they must be indistinguishable, which they would not
    // be if the fade went on to forget the refilled history.
    auto cancelled = makePlugin();
    auto plain = makePlugin();
    Noise noise;
    const std::vector<float> history = noise.take(30000);
    process(*cancelled, history);
    process(*plain, history);
    cancelled->resetCountdown = cancelled->resetFadeLength;
    // 100 of the 240 fade frames pass, which leaves 140 to go when the reset comes. Had the fade
    // continued, most of the first samples after the reset would be lost, and the first tap would
    // miss them 12000 samples later.
    const std::vector<float> during = noise.take(100);
    process(*cancelled, during);
    process(*plain, during);

    cancelled->resetEngine();
    plain->resetEngine();
    EXPECT_EQ(cancelled->resetCountdown, 0u);
    // Longer than the first tap's 12000 samples, so the comparison covers echoes of what was
    // written after the reset. The last check confirms that a wet part is present.
    const std::vector<float> after = noise.take(15000);
    const Stereo a = process(*cancelled, after);
    const Stereo b = process(*plain, after);
    EXPECT_EQ(firstBitDifference(a.left, b.left), npos);
    EXPECT_EQ(firstBitDifference(a.right, b.right), npos);
    EXPECT_NE(a.left.back(), after.back() * cancelled->dryGain.current);
}

// Setter calls applied between blocks, at frames that every block size
// reaches.
struct ScheduledChange {
    std::size_t frame;
    std::function<void(TapDelayEngine&)> apply;
};

// Plays the input through a new engine, cycling through blockSizes and applying each change before
// its frame is played. The changes must be in ascending order: one whose frame has already passed
// is not applied and holds up those after it. blockSizes must not be empty, and its sizes must be
// above 0 for the loop to advance.
Stereo playInBlocks(const std::vector<float>& input, const std::vector<std::size_t>& blockSizes,
                    const std::vector<ScheduledChange>& changes)
{
    auto p = makePlugin();
    Stereo out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    std::size_t frame = 0;
    std::size_t nextChange = 0;
    std::size_t nextBlock = 0;
    while (frame < input.size()) {
        // A loop rather than a single test, so that several changes at the same frame are applied
        // together, in list order.
        while (nextChange < changes.size() && changes[nextChange].frame == frame)
            changes[nextChange++].apply(*p);
        std::size_t frames = blockSizes[nextBlock++ % blockSizes.size()];
        // Shortens the block so that it ends exactly where the next change is due. In the ragged
        // run, the sizes reach frame 12193 before the change at 12288, so the block of 1000 is cut
        // to 95.
        if (nextChange < changes.size())
            frames = std::min(frames, changes[nextChange].frame - frame);
        frames = std::min(frames, input.size() - frame);
        processInto(*p, input.data() + frame, out.left.data() + frame, out.right.data() + frame, frames);
        frame += frames;
    }
    return out;
}

TEST(BlockProcessor, BlockSizeDoesNotChangeTheOutput)
{
    constexpr std::size_t block = 4096;
    const std::vector<ScheduledChange> changes = {
        {0,
         [](TapDelayEngine& p) {
             p.setTapModule(0, 1.0f);
             p.setTapModule(1, 2.0f);
             p.setTapModule(2, 3.0f);
             // The fourth tap starts at level 0 and would stay frozen, so it is raised to let its
             // module be heard.
             p.setTapLevel(3, 70.0f);
             p.setTapModule(3, 4.0f);
             p.setTapTime(0, 2.0f);
         }},
        {3 * block, [](TapDelayEngine& p) { p.setTempo(97.0f); }},
        {5 * block,
         [](TapDelayEngine& p) {
             p.setTapTime(0, 3.0f);
             p.setTapNote(1, 2.0f);
             p.setTapOctave(2, 5.0f);
         }},
        {8 * block,
         [](TapDelayEngine& p) {
             p.setTapAmount(1, 90.0f);
             p.setTapMix(0, 40.0f);
             p.setFeedback(80.0f);
         }},
        {10 * block, [](TapDelayEngine& p) { p.resetCountdown = p.resetFadeLength; }},
        {12 * block,
         [](TapDelayEngine& p) {
             p.setTapModule(0, 4.0f);
             // The level comes back 8 blocks, or 32768 frames, later. That is well over the 16 or
             // so time constants it needs to reach exactly zero, so the run covers a tap that
             // freezes and wakes again.
             p.setTapLevel(1, 0.0f);
             p.setMix(80.0f);
         }},
        {20 * block,
         [](TapDelayEngine& p) {
             p.setTapLevel(1, 60.0f);
             p.setTempo(140.0f);
             p.setFbTime(3.0f);
             p.setTapPan(2, 90.0f);
         }},
    };
    Noise noise;
    const std::vector<float> input = noise.take(36 * block);
    const Stereo whole = playInBlocks(input, {block}, changes);
    // Blocks of 1, 7 or 13 frames do not line up with the 16-frame control interval as 4096 does,
    // so equal output requires the engine to carry its place in that interval, and its running
    // fades, from one call to the next.
    const Stereo single = playInBlocks(input, {1}, changes);
    const Stereo ragged = playInBlocks(input, {7, 1000, 13, 333, 1}, changes);
    EXPECT_EQ(firstBitDifference(whole.left, single.left), npos);
    EXPECT_EQ(firstBitDifference(whole.right, single.right), npos);
    EXPECT_EQ(firstBitDifference(whole.left, ragged.left), npos);
    EXPECT_EQ(firstBitDifference(whole.right, ragged.right), npos);
}

} // namespace
} // namespace tessavane

/*
 * Pins down how control values turn into engine state: setters clamp, round or scale them into
 * smoother targets, table indices, delay head lengths and crossfade counters. The tests call a
 * setter, or applyControl with a parameter row, and then read the engine's fields directly. No
 * audio is compared; processBlock runs on silence where a fade has to progress. Expected lengths
 * are in frames at 48 kHz with a starting tempo of 120 BPM, so half a beat is 12000 frames.
 */
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

#include "engine/control_input.h"
#include "engine/tap_delay_engine.h"
#include "params/control_laws.h"
#include "params/note_division.h"

namespace tessavane {
namespace {

using enum ModuleKind;

constexpr float infinity = std::numeric_limits<float>::infinity();
// The float nearest to pi/2 lies slightly above it, so its cosine comes out just below zero. The
// gain tests compare with EXPECT_EQ, which would reject a plain 0.0f here.
constexpr float cosineOfHalfPi = -4.3711388e-8f;

// GoogleTest builds a new fixture for each test, so every test starts from the engine's defaults
// and may change it freely. The engine must stay declared first, because p and line are bound
// through it during construction.
class Setters : public ::testing::Test {
protected:
    std::unique_ptr<TapDelayEngine> engine = std::make_unique<TapDelayEngine>();
    TapDelayEngine& p = *engine;
    DelayLine& line = *p.delayLine;

    void advance(std::size_t frames)
    {
        // Silent input and discarded outputs: a call only moves time-dependent state, such as
        // fades, forward. All frames go through in a single processBlock call.
        std::vector<float> in(frames, 0.0f), left(frames), right(frames);
        p.processBlock(in.data(), left.data(), right.data(), frames);
    }
};

struct FloatCase {
    float in;
    float out;
};

TEST_F(Setters, PercentControlsAreHeldToTheirRowThenScaled)
{
    // Clamping comes before scaling: 250 is held at 100 and becomes 1.0, and minus infinity ends
    // at 0.
    const FloatCase cases[] = {
        {35.5f, 35.5f * 0.01f}, {35.0f, 0.35f}, {50.0f, 0.5f}, {-3.0f, 0.0f},
        {250.0f, 1.0f},         {100.0f, 1.0f}, {0.0f, 0.0f},  {-infinity, 0.0f},
    };
    for (const FloatCase& c : cases) {
        applyControl(p, InputRow, c.in);
        EXPECT_EQ(p.inputGain.target, c.out) << c.in;
        applyControl(p, tapControlRow(1, TapAmount), c.in);
        EXPECT_EQ(p.taps[1].amount.target, c.out) << c.in;
    }
}

// A pair of expected gains: left and right for the pan law, dry and wet for the mix.
struct GainCase {
    float in;
    float first;
    float second;
};

TEST(ControlLaws, EqualPowerPan)
{
    // In the centre both gains are 0.7071, whose squares add up to 1. A position of -2 is held at
    // -1.
    const GainCase cases[] = {
        {-1.0f, 1.0f, 0.0f},
        {0.0f, 0.70710677f, 0.70710677f},
        {1.0f, cosineOfHalfPi, 1.0f},
        {-2.0f, 1.0f, 0.0f},
    };
    for (const GainCase& c : cases) {
        const GainPair g = equalPowerPan(c.in);
        EXPECT_EQ(g.first, c.first) << c.in;
        EXPECT_EQ(g.second, c.second) << c.in;
    }
}

TEST_F(Setters, PercentControlsSetTheirTargetsOnly)
{
    // The setter may move only the target. If it moved current as well, the gain would jump
    // instead of approaching the target step by step.
    const float current = p.inputGain.current;
    p.setInput(35.5f);
    EXPECT_EQ(p.inputGain.target, 35.5f * 0.01f);
    EXPECT_EQ(p.inputGain.current, current);
    p.setFeedback(250.0f);
    EXPECT_EQ(p.feedbackGain.target, 1.0f);
    p.setTapMix(1, -3.0f);
    EXPECT_EQ(p.taps[1].mix.target, 0.0f);
    p.setTapAmount(2, 35.0f);
    EXPECT_EQ(p.taps[2].amount.target, 0.35f);
    p.setTapLevel(3, 65.0f);
    EXPECT_EQ(p.taps[3].level.target, 0.65f);
}

TEST_F(Setters, MixIsAnEqualPowerCrossfade)
{
    // The range 0 to 100 maps onto the pan law's -1 to 1, so 50 lands on its centre, and 150 is
    // held at 100.
    const GainCase cases[] = {
        {0.0f, 1.0f, 0.0f},
        {50.0f, 0.70710677f, 0.70710677f},
        {100.0f, cosineOfHalfPi, 1.0f},
        {150.0f, cosineOfHalfPi, 1.0f},
        {-5.0f, 1.0f, 0.0f},
    };
    for (const GainCase& c : cases) {
        p.setMix(c.in);
        EXPECT_EQ(p.dryGain.target, c.first) << c.in;
        EXPECT_EQ(p.wetGain.target, c.second) << c.in;
    }
}

struct IndexCase {
    float in;
    std::uint64_t out;
};

TEST_F(Setters, FbTimeSelectsARowAndMovesTheFeedbackHead)
{
    // Values round to the nearest row with halves going up, so 9.49 picks row 9 and 9.5 row 10. 30
    // stops at the last row, 22.
    const IndexCase cases[] = {{9.49f, 9}, {9.5f, 10}, {30.0f, 22}, {-1.0f, 0}, {0.0f, 0}};
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.in);
        p.setFbTime(c.in);
        EXPECT_EQ(p.feedbackTimeIndex, c.out);
        // This reads pendingLength rather than length because no frames run between the cases:
        // once a fade has started, later requests only wait in pendingLength.
        EXPECT_EQ(line.heads[feedbackHead].pendingLength, p.delayLengthFor(NoteDivisionTable[c.out].beats));
    }
    // The taps stay where they are.
    for (std::size_t h = 0; h < tapHeadCount; ++h)
        EXPECT_FALSE(line.heads[h].fading) << h;
}

TEST_F(Setters, TempoIsLimited)
{
    for (const FloatCase& c : {FloatCase{20.0f, 40.0f}, FloatCase{1000.0f, 300.0f}, FloatCase{97.5f, 97.5f},
                               FloatCase{-infinity, 40.0f}, FloatCase{infinity, 300.0f}}) {
        p.setTempo(c.in);
        EXPECT_EQ(p.tempo, c.out) << c.in;
    }
}

TEST_F(Setters, HalvingTheTempoDoublesEveryHeadWithOneFade)
{
    std::uint64_t before[headCount];
    for (std::size_t h = 0; h < headCount; ++h)
        before[h] = line.heads[h].length;
    // No fade is running yet, so the new lengths take effect at once and previousLength keeps the
    // old ones to fade from. Tap 0 goes from 12000 to 24000 frames.
    p.setTempo(60.0f);
    for (std::size_t h = 0; h < headCount; ++h) {
        SCOPED_TRACE(h);
        EXPECT_TRUE(line.heads[h].fading);
        EXPECT_EQ(line.heads[h].previousLength, before[h]);
        EXPECT_EQ(line.heads[h].length, 2 * before[h]);
        EXPECT_EQ(line.heads[h].pendingLength, 2 * before[h]);
    }
    // A fade lasts exactly fadeLength frames: it is still on one frame earlier and over with the
    // next. As pendingLength already equals length, no second fade follows.
    advance(line.fadeLength - 1);
    for (const DelayHead& h : line.heads)
        EXPECT_TRUE(h.fading);
    advance(1);
    for (const DelayHead& h : line.heads)
        EXPECT_FALSE(h.fading);
}

TEST_F(Setters, TempoChangeDuringFadesOnlyQueuesTheNewLengths)
{
    p.setTempo(60.0f);
    advance(100);
    const auto running = line.heads;
    // The fade towards the 60 BPM lengths must carry on untouched, since changing a length halfway
    // through would make the read position jump. Only pendingLength takes the new value.
    p.setTempo(90.0f);
    // 90 BPM puts the default taps at 1/3, 2/3, 1 and 4/3 s, feedback 2/3 s.
    const std::uint64_t queued[headCount] = {16000, 32000, 48000, 64000, 32000};
    for (std::size_t h = 0; h < headCount; ++h) {
        SCOPED_TRACE(h);
        EXPECT_TRUE(line.heads[h].fading);
        EXPECT_EQ(line.heads[h].length, running[h].length);
        EXPECT_EQ(line.heads[h].previousLength, running[h].previousLength);
        EXPECT_EQ(line.heads[h].fadeCounter, running[h].fadeCounter);
        EXPECT_EQ(line.heads[h].fadeGain, running[h].fadeGain);
        EXPECT_EQ(line.heads[h].pendingLength, queued[h]);
    }
    // 100 frames of the first fade are already spent, so this reaches its end. The queued lengths
    // then start a second fade immediately: tap 0 went from 12000 to 24000 and now heads for
    // 16000.
    advance(line.fadeLength - 100);
    for (std::size_t h = 0; h < headCount; ++h) {
        EXPECT_TRUE(line.heads[h].fading);
        EXPECT_EQ(line.heads[h].previousLength, running[h].length);
        EXPECT_EQ(line.heads[h].length, queued[h]);
    }
}

TEST_F(Setters, TapTimeMovesThisTapAndTheLaterOnes)
{
    // A request that leaves the lengths as they are must not start a fade.
    p.setTapTime(1, 7.0f);
    for (const DelayHead& h : line.heads)
        EXPECT_FALSE(h.fading);
    // Each tap's time counts from the tap before it, so the later taps shift by the same amount:
    // tap 1 goes from 24000 to 36000 frames, and taps 2 and 3 also move by 12000.
    p.setTapTime(1, 10.0f);
    EXPECT_EQ(p.taps[1].timeIndex, 10u);
    EXPECT_FALSE(line.heads[0].fading);
    EXPECT_EQ(line.heads[0].length, 12000u); // still half a beat
    // 1.5, 2 and 2.5 beats at 120 BPM.
    const std::uint64_t moved[] = {36000, 48000, 60000};
    for (std::size_t h = 1; h < tapHeadCount; ++h) {
        SCOPED_TRACE(h);
        EXPECT_TRUE(line.heads[h].fading);
        EXPECT_EQ(line.heads[h].length, moved[h - 1]);
        EXPECT_EQ(line.heads[h].pendingLength, moved[h - 1]);
    }
    EXPECT_FALSE(line.heads[feedbackHead].fading);
}

TEST_F(Setters, NoteSetsPitchClass)
{
    // Rounding comes first and the limit second: 11.6 rounds to 12 and is held at 11, not wrapped
    // round to 0.
    const IndexCase cases[] = {{11.6f, 11}, {-0.3f, 0}, {4.5f, 5}, {4.49f, 4}};
    for (const IndexCase& c : cases) {
        p.setTapNote(0, c.in);
        EXPECT_EQ(p.taps[0].note, static_cast<std::int32_t>(c.out)) << c.in;
        // 60 is 24 + 12 * 3, the pitch of note 0 in the starting octave, 3.
        EXPECT_EQ(p.taps[0].pitch.target, static_cast<float>(60 + c.out)) << c.in;
    }
}

struct OctaveCase {
    float in;
    std::int32_t octave;
    float pitch;
};

TEST_F(Setters, OctaveSetsTheOctaveAbovePitchClass)
{
    // The pitches below are 24 + 12 * octave + note with note 9, so octave 3 gives 69 and octave 8
    // gives 129. With another starting note none of them would hold.
    ASSERT_EQ(p.taps[0].note, 9);
    const OctaveCase cases[] = {{3.0f, 3, 69.0f}, {-1.0f, 0, 24.0f + 9.0f}, {8.7f, 8, 120.0f + 9.0f}, {0.0f, 0, 33.0f}};
    for (const OctaveCase& c : cases) {
        p.setTapOctave(0, c.in);
        EXPECT_EQ(p.taps[0].octave, c.octave) << c.in;
        EXPECT_EQ(p.taps[0].pitch.target, c.pitch) << c.in;
    }
    // Note and octave combine whichever comes last.
    p.setTapNote(0, 0.0f);
    // The last case left the octave at 0, so note 0 gives the lowest pitch, 24.
    EXPECT_EQ(p.taps[0].pitch.target, 24.0f);
}

TEST_F(Setters, ModuleSelectsAKindAndStartsACrossfade)
{
    struct KindCase {
        float in;
        ModuleKind out;
    };
    // Neighbouring cases pick different kinds, because choosing the kind in use would start no
    // crossfade.
    const KindCase cases[] = {{2.4f, RingMod}, {2.5f, Comb}, {7.0f, OddComb}, {-1.0f, Off}};
    TapChannel& tap = p.taps[2];
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.in);
        const ModuleKind before = tap.module;
        p.resetEngine(); // no crossfade running
        p.setTapModule(2, c.in);
        EXPECT_EQ(tap.module, c.out);
        EXPECT_EQ(tap.previousModule, before);
        EXPECT_EQ(tap.moduleFadeCounter, 480u);
    }
}

TEST_F(Setters, SelectingTheKindInUseChangesNothing)
{
    TapChannel& tap = p.taps[2];
    p.setTapModule(2, 2.0f);
    // Ends the crossfade begun by the first selection, so that a counter still at 0 afterwards
    // proves the second call started none.
    p.resetEngine();
    // A coefficient update would record this pitch.
    tap.pitch.current = 70.0f;
    const double increment = tap.modules.ring.increment;
    // 2.2 rounds to the kind already chosen, so the comparison with the current kind has to follow
    // the rounding.
    p.setTapModule(2, 2.2f);
    EXPECT_EQ(tap.module, RingMod);
    EXPECT_EQ(tap.previousModule, RingMod);
    EXPECT_EQ(tap.moduleFadeCounter, 0u);
    EXPECT_EQ(tap.appliedPitch, 69.0f);
    EXPECT_EQ(tap.modules.ring.increment, increment);
}

TEST_F(Setters, ModuleChangeDuringACrossfadeRestartsIt)
{
    TapChannel& tap = p.taps[0];
    p.setTapModule(0, 1.0f);
    advance(100);
    ASSERT_EQ(tap.moduleFadeCounter, 380u);
    // The new crossfade starts from Ladder, the kind chosen last, although only 100 of its 480
    // frames had passed.
    p.setTapModule(0, 3.0f);
    EXPECT_EQ(tap.previousModule, Ladder);
    EXPECT_EQ(tap.module, Comb);
    EXPECT_EQ(tap.moduleFadeCounter, 480u);
}

TEST_F(Setters, PanIsEqualPower)
{
    TapChannel& tap = p.taps[0];
    // The expected gains for half left come from the law itself, which EqualPowerPan checks
    // separately.
    const GainPair half = equalPowerPan(-0.5f);
    const struct {
        float in;
        float pan;
        float left;
        float right;
    } cases[] = {
        {0.0f, 0.0f, 0.70710677f, 0.70710677f},
        {-150.0f, -1.0f, 1.0f, 0.0f},
        {-100.0f, -1.0f, 1.0f, 0.0f},
        {150.0f, 1.0f, cosineOfHalfPi, 1.0f},
        {-50.0f, -0.5f, half.first, half.second},
    };
    for (const auto& c : cases) {
        p.setTapPan(0, c.in);
        EXPECT_EQ(tap.pan, c.pan) << c.in;
        EXPECT_EQ(tap.panLeft.target, c.left) << c.in;
        EXPECT_EQ(tap.panRight.target, c.right) << c.in;
    }
}

TEST_F(Setters, IntegerControlsStayInTheirTables)
{
    // Out of every range, beyond every integer type, and not numbers at
    // all: each index must land inside its table (the sanitizer build
    // checks that no conversion overflows on the way).
    const float values[] = {
        1e30f,         -1e30f,        infinity, -infinity, std::numeric_limits<float>::quiet_NaN(),
        4294967296.0f, 1.8446744e19f, -0.0f,    16.49f,    1e-45f,
    };
    // These calls bypass applyControl, which drops a NaN, so each setter has to cope with one by
    // itself.
    for (float v : values) {
        SCOPED_TRACE(v);
        p.setTapTime(3, v);
        EXPECT_LE(p.taps[3].timeIndex, 16u);
        p.setFbTime(v);
        EXPECT_LE(p.feedbackTimeIndex, 22u);
        p.setTapModule(3, v);
        EXPECT_GE(p.taps[3].module, Off);
        EXPECT_LE(p.taps[3].module, OddComb);
        p.setTapNote(3, v);
        EXPECT_GE(p.taps[3].note, 0);
        EXPECT_LE(p.taps[3].note, 11);
        p.setTapOctave(3, v);
        EXPECT_GE(p.taps[3].octave, 0);
        EXPECT_LE(p.taps[3].octave, 8);
        // Every head still sits inside the line.
        for (const DelayHead& h : line.heads) {
            EXPECT_GE(h.pendingLength, 1u);
            EXPECT_LE(h.pendingLength, line.maxLength);
        }
    }
    // The loop above checks bounds only. These cases fix the exact result: huge values settle on
    // the nearest end of the table.
    const IndexCase extremes[] = {{infinity, 16}, {1e30f, 16}, {-infinity, 0}};
    for (const IndexCase& c : extremes) {
        p.setTapTime(1, c.in);
        EXPECT_EQ(p.taps[1].timeIndex, c.out) << c.in;
    }
}

// A tap row reaches its control's setter for its own tap and no other; a
// NaN reaches nothing.
TEST_F(Setters, ApplyControlBindsEachTapRowToItsTap)
{
    const struct {
        TapControl control;
        SmoothedValue TapChannel::*value;
    } controls[] = {{TapLevel, &TapChannel::level}, {TapMix, &TapChannel::mix}, {TapAmount, &TapChannel::amount}};
    for (const auto& c : controls) {
        for (std::size_t tap = 0; tap < tapCount; ++tap) {
            SCOPED_TRACE(ParameterTable[tapControlRow(tap, c.control)].symbol);
            for (std::size_t other = 0; other < tapCount; ++other)
                applyControl(p, tapControlRow(other, c.control), 0.0f);
            applyControl(p, tapControlRow(tap, c.control), 50.0f);
            // The NaN comes last, so finding 0.5 below shows that it did not disturb the value
            // just set.
            applyControl(p, tapControlRow(tap, c.control), std::numeric_limits<float>::quiet_NaN());
            for (std::size_t other = 0; other < tapCount; ++other)
                EXPECT_EQ((p.taps[other].*c.value).target, other == tap ? 0.5f : 0.0f) << "tap " << other;
        }
    }
}

} // namespace
} // namespace tessavane

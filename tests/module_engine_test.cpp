// The tap modules as the engine drives them: retuning at control rate along
// the pitch and amount smoothers, selection and clearing of kinds, module
// crossfades, the ring-modulator phase and the engine resets.

#include "engine/control_input.h"
#include "engine/tap_delay_engine.h"
#include "modules/ladder_filter.h"
#include "plugin/tap_delay_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

namespace tessavane {

// Kinds in failure messages by their number.
std::ostream& operator<<(std::ostream& out, ModuleKind kind)
{
    return out << static_cast<int>(kind);
}

namespace {

using enum ModuleKind;

constexpr float rate = 48000.0f;

// The note frequency exactly as the coefficient update derives it.
float noteFrequency(float pitch)
{
    return 440.0f * std::exp2((pitch - 69.0f) * 0.083333336f);
}

LadderFilter ladderTunedTo(float pitch, float amount)
{
    LadderFilter ladder;
    ladder.updateCoefficients(noteFrequency(pitch), amount, (amount - 0.3f) * 1.4285715f, rate);
    return ladder;
}

// An engine (about 300 kB, so on the heap) with the buffers to drive it.
struct Rig {
    std::unique_ptr<TapDelayEngine> engine = std::make_unique<TapDelayEngine>();
    std::vector<float> input = std::vector<float>(512);
    std::vector<float> left = std::vector<float>(512);
    std::vector<float> right = std::vector<float>(512);
    std::uint64_t clock = 0;

    TapChannel& tap(std::size_t i) { return engine->taps[i]; }

    // Processes frames of silence, or of a steady tone when `withSignal`.
    void process(std::uint64_t frames, bool withSignal = false)
    {
        while (frames > 0) {
            const std::uint64_t block = std::min<std::uint64_t>(frames, input.size());
            for (std::uint64_t i = 0; i < block; ++i)
                input[i] = withSignal ? 0.5f * std::sin(0.05f * static_cast<float>(clock + i)) : 0.0f;
            engine->processBlock(input.data(), left.data(), right.data(), block);
            clock += block;
            frames -= block;
        }
    }

    // The kind in use without a crossfade and every smoother at its target,
    // as activate leaves a tap.
    void settleOn(std::size_t i, ModuleKind kind)
    {
        engine->setTapModule(i, static_cast<float>(kind));
        engine->resetEngine();
    }
};

// A coefficient that a kind derives from pitch or amount: how to read it from
// the engine, what it must be for a (pitch, amount), and how to overwrite it
// so a later recomputation shows.
struct Tuning {
    const char* name;
    ModuleKind kind;
    double (*observed)(const TapChannel& tap, const WavetableOscillator& oscillator);
    double (*expected)(float pitch, float amount);
    void (*overwrite)(TapChannel& tap, WavetableOscillator& oscillator);
};

const Tuning combFrequency{
    "comb frequency",
    Comb,
    [](const TapChannel& t, const WavetableOscillator&) { return double{t.modules.combs[0].frequency}; },
    [](float pitch, float) { return double{noteFrequency(pitch)}; },
    [](TapChannel& t, WavetableOscillator&) { t.modules.combs[0].frequency = 1234.5f; },
};
const Tuning oddCombFrequency{
    "odd comb frequency",
    OddComb,
    [](const TapChannel& t, const WavetableOscillator&) { return double{t.modules.combs[1].frequency}; },
    [](float pitch, float) { return double{noteFrequency(pitch)}; },
    [](TapChannel& t, WavetableOscillator&) { t.modules.combs[1].frequency = 1234.5f; },
};
const Tuning ladderPole{
    "ladder pole",
    Ladder,
    [](const TapChannel& t, const WavetableOscillator&) { return double{t.modules.ladder.stages[0].pole}; },
    [](float pitch, float amount) { return double{ladderTunedTo(pitch, amount).stages[0].pole}; },
    [](TapChannel& t, WavetableOscillator&) { t.modules.ladder.stages[0].pole = 0.0625f; },
};
const Tuning ringIncrement{
    "ring increment",
    RingMod,
    [](const TapChannel& t, const WavetableOscillator&) { return t.modules.ring.increment; },
    [](float pitch, float) {
        return static_cast<double>(std::min(0.45f * rate, noteFrequency(pitch))) / static_cast<double>(rate);
    },
    [](TapChannel& t, WavetableOscillator&) { t.modules.ring.increment = 0.125; },
};
const Tuning combDecay{
    "comb decay",
    Comb,
    [](const TapChannel& t, const WavetableOscillator&) { return double{t.modules.combs[0].decayTime}; },
    [](float, float amount) { return double{std::exp(amount * 4.6051702f) * 0.1f}; },
    [](TapChannel& t, WavetableOscillator&) { t.modules.combs[0].decayTime = 3.0f; },
};
const Tuning ladderResonance{
    "ladder resonance",
    Ladder,
    [](const TapChannel& t, const WavetableOscillator&) { return double{t.modules.ladder.resonance}; },
    [](float pitch, float amount) { return double{ladderTunedTo(pitch, amount).resonance}; },
    [](TapChannel& t, WavetableOscillator&) { t.modules.ladder.resonance = 0.0625f; },
};
const Tuning ringMorph{
    "ring morph",
    RingMod,
    [](const TapChannel&, const WavetableOscillator& o) { return double{o.morph}; },
    [](float, float amount) { return double{0.5f * amount}; },
    [](TapChannel&, WavetableOscillator& o) { o.morph = 0.75f; },
};

// The four kinds' coefficients that follow the note.
const Tuning pitchTunings[] = {combFrequency, oddCombFrequency, ladderPole, ringIncrement};

double observe(Rig& rig, std::size_t i, const Tuning& tuning)
{
    return tuning.observed(rig.tap(i), rig.engine->taps[i].modules.ring.oscillator);
}

double expectedNow(Rig& rig, std::size_t i, const Tuning& tuning)
{
    return tuning.expected(rig.tap(i).pitch.current, rig.tap(i).amount.current);
}

// Fills the memory of every kind of a tap with recognisable values.
void fillModuleMemory(TapChannel& tap)
{
    tap.modules.ladder.feedbackSample = 0.5f;
    for (LadderStage& stage : tap.modules.ladder.stages)
        stage.state = 0.5f;
    for (CombResonator& comb : tap.modules.combs) {
        comb.buffer.fill(0.25f);
        comb.writeIndex = 77;
        comb.allpassState = 0.125f;
        comb.lossState = 0.125f;
    }
    tap.modules.ring.phase = 0.375;
}

bool combSilent(const CombResonator& comb)
{
    return comb.allpassState == 0.0f && comb.lossState == 0.0f &&
           std::all_of(comb.buffer.begin(), comb.buffer.end(), [](float v) { return v == 0.0f; });
}

bool combHolds(const CombResonator& comb, float value)
{
    return std::all_of(comb.buffer.begin(), comb.buffer.end(), [value](float v) { return v == value; });
}

bool ladderSilent(const LadderFilter& ladder)
{
    return ladder.feedbackSample == 0.0f && std::all_of(ladder.stages.begin(), ladder.stages.end(),
                                                        [](const LadderStage& s) { return s.state == 0.0f; });
}

// Whether the memory of a kind is in the state fillModuleMemory left, or
// cleared.
bool memoryAsFilled(const TapChannel& tap, ModuleKind kind)
{
    switch (kind) {
    case Ladder:
        return tap.modules.ladder.feedbackSample == 0.5f && tap.modules.ladder.stages[3].state == 0.5f;
    case RingMod:
        return tap.modules.ring.phase == 0.375;
    case Comb:
    case OddComb: {
        const CombResonator& comb = tap.modules.combs[kind == Comb ? 0 : 1];
        return comb.writeIndex == 77 && comb.allpassState == 0.125f && combHolds(comb, 0.25f);
    }
    default:
        return true;
    }
}

bool memoryCleared(const TapChannel& tap, ModuleKind kind)
{
    switch (kind) {
    case Ladder:
        return ladderSilent(tap.modules.ladder);
    case RingMod:
        return tap.modules.ring.phase == 0.0;
    case Comb:
    case OddComb: {
        const CombResonator& comb = tap.modules.combs[kind == Comb ? 0 : 1];
        return comb.writeIndex == 0 && combSilent(comb);
    }
    default:
        return true;
    }
}

// The raw bytes of everything a kind keeps (memory and tuning), so a kind
// that must stand still can be compared as a whole.
template <class T> void appendBytes(std::vector<unsigned char>& bytes, const T& value)
{
    const auto* first = reinterpret_cast<const unsigned char*>(&value);
    bytes.insert(bytes.end(), first, first + sizeof(T));
}

std::vector<unsigned char> kindState(const TapDelayEngine& engine, std::size_t i, ModuleKind kind)
{
    const TapChannel& tap = engine.taps[i];
    std::vector<unsigned char> bytes;
    switch (kind) {
    case Ladder:
        appendBytes(bytes, tap.modules.ladder);
        break;
    case RingMod: {
        const WavetableOscillator& o = engine.taps[i].modules.ring.oscillator;
        appendBytes(bytes, tap.modules.ring.phase);
        appendBytes(bytes, tap.modules.ring.increment);
        for (const auto field : {o.levelIndex, o.pair})
            appendBytes(bytes, field);
        for (const float field : {o.weight, o.morph, o.gain})
            appendBytes(bytes, field);
        break;
    }
    case Comb:
    case OddComb: {
        const std::size_t c = kind == Comb ? 0 : 1;
        appendBytes(bytes, tap.modules.combs[c]);
        appendBytes(bytes, tap.modules.combGain[c]);
        break;
    }
    default:
        break;
    }
    return bytes;
}

double phaseAfter(double phase, double increment, std::uint64_t frames)
{
    for (std::uint64_t i = 0; i < frames; ++i)
        phase = advancePhase(phase, increment);
    return phase;
}

// ---------------------------------------------------------------------------

TEST(ModuleRetuning, NoteAndAmountChangesGlideAlongTheControlRateSmoothers)
{
    struct Case {
        const Tuning& tuning;
        bool note; // the Note control moves (69 -> 60), else Amount (50 % -> 90 %)
    };
    const Case cases[] = {
        {combFrequency, true}, {oddCombFrequency, true}, {ladderPole, true}, {ringIncrement, true},
        {combDecay, false},    {ladderResonance, false}, {ringMorph, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tuning.name);
        Rig rig;
        rig.settleOn(0, c.tuning.kind);
        TapChannel& tap = rig.tap(0);
        const double start = observe(rig, 0, c.tuning);
        ASSERT_EQ(start, c.tuning.expected(69.0f, 0.5f));
        if (c.note)
            rig.engine->setTapNote(0, 0.0f);
        else
            rig.engine->setTapAmount(0, 90.0f);
        const SmoothedValue& moving = c.note ? tap.pitch : tap.amount;
        const double end = c.tuning.expected(tap.pitch.target, tap.amount.target);
        ASSERT_NE(start, end);

        // The control step runs on the first frame of every 16; the value
        // must follow an independent copy of the smoother step for step and
        // hold still in between.
        SmoothedValue reference = moving;
        std::vector<double> steps;
        while (reference.current != reference.target) {
            ASSERT_LT(steps.size(), 5000u) << "the glide never ends";
            rig.process(1);
            reference.step();
            ASSERT_EQ(moving.current, reference.current);
            ASSERT_EQ(tap.appliedPitch, tap.pitch.current);
            ASSERT_EQ(tap.appliedAmount, tap.amount.current);
            const double value = observe(rig, 0, c.tuning);
            ASSERT_EQ(value, expectedNow(rig, 0, c.tuning));
            rig.process(controlPeriod - 1);
            ASSERT_EQ(observe(rig, 0, c.tuning), value);
            steps.push_back(value);
        }
        EXPECT_EQ(steps.back(), end);

        // A glide, not a jump: the early steps all move, every value lies
        // between the old and the new setting, and the path never turns back
        // (beyond the last-bit wobble of single-precision trigonometry once
        // the pitch only creeps).
        const double direction = end > start ? 1.0 : -1.0;
        double previous = start;
        std::size_t between = 0;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            if (k < 32) {
                EXPECT_GT((steps[k] - previous) * direction, 0.0) << "step " << k;
            }
            const double wobble = 4.0 * std::numeric_limits<float>::epsilon() * std::fabs(previous);
            EXPECT_GE((steps[k] - previous) * direction, -wobble) << "step " << k;
            if ((steps[k] - start) * direction > 0.0 && (end - steps[k]) * direction > 0.0)
                ++between;
            previous = steps[k];
        }
        EXPECT_GT(between, 100u);

        rig.process(1024);
        EXPECT_EQ(observe(rig, 0, c.tuning), end);
    }
}

TEST(ModuleRetuning, CoefficientsAreRecomputedOnlyWhenPitchOrAmountMoves)
{
    // Tap 1 is audible; tap 4 has level 0 and is never processed, but its
    // module is retuned all the same.
    for (const std::size_t tapIndex : {std::size_t{0}, std::size_t{3}}) {
        for (const Tuning& tuning : pitchTunings) {
            SCOPED_TRACE(testing::Message() << tuning.name << ", tap " << tapIndex + 1);
            Rig rig;
            rig.settleOn(tapIndex, tuning.kind);
            TapChannel& tap = rig.tap(tapIndex);
            rig.process(64);

            // Nothing moves: the overwritten coefficient survives 16 control
            // steps, so no update ran.
            tuning.overwrite(tap, rig.engine->taps[tapIndex].modules.ring.oscillator);
            const double overwritten = observe(rig, tapIndex, tuning);
            rig.process(16 * controlPeriod);
            EXPECT_EQ(observe(rig, tapIndex, tuning), overwritten);
            EXPECT_EQ(tap.appliedPitch, 69.0f);
            EXPECT_EQ(tap.appliedAmount, 0.5f);

            // The pitch starts to move: the next control step retunes.
            rig.engine->setTapNote(tapIndex, 2.0f);
            rig.engine->setTapMix(tapIndex, 50.0f);
            rig.process(controlPeriod);
            EXPECT_NE(tap.appliedPitch, 69.0f);
            EXPECT_EQ(tap.appliedPitch, tap.pitch.current);
            EXPECT_EQ(observe(rig, tapIndex, tuning), expectedNow(rig, tapIndex, tuning));
            // The mix smoother steps only on processed frames.
            EXPECT_EQ(tap.mix.current == 1.0f, tapIndex == 3);
        }
    }
}

TEST(ModuleDispatch, OffOnlyRecordsTheAppliedValues)
{
    Rig rig;
    // Give every kind a tuning and some memory first, then leave them.
    for (const ModuleKind kind : {Ladder, RingMod, Comb, OddComb})
        rig.settleOn(0, kind);
    rig.settleOn(0, Off);
    fillModuleMemory(rig.tap(0));
    TapChannel& tap = rig.tap(0);
    tap.pitch.current = 57.25f;
    tap.amount.current = 0.8f;

    std::vector<unsigned char> before(sizeof(TapChannel));
    std::memcpy(before.data(), &tap, sizeof(TapChannel));
    const std::vector<unsigned char> ringBefore = kindState(*rig.engine, 0, RingMod);
    rig.engine->updateModuleCoefficients(0);

    EXPECT_EQ(tap.appliedPitch, 57.25f);
    EXPECT_EQ(tap.appliedAmount, 0.8f);
    // Everything else is exactly as it was.
    tap.appliedPitch = 69.0f;
    tap.appliedAmount = 0.5f;
    EXPECT_EQ(std::memcmp(before.data(), &tap, sizeof(TapChannel)), 0);
    EXPECT_EQ(kindState(*rig.engine, 0, RingMod), ringBefore);
}

TEST(ModuleDispatch, OffPassesEverySampleBitForBit)
{
    Rig rig;
    const float samples[] = {
        -0.0f,
        0.0f,
        1.0f,
        -0.75f,
        3.5f,
        std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::infinity(),
        std::bit_cast<float>(0x7fc01234u), // a NaN with a payload
    };
    // Off, and values the setter can never store, which behave as Off.
    for (const auto kind : {Off, static_cast<ModuleKind>(5), static_cast<ModuleKind>(-1)}) {
        for (const float x : samples) {
            const float y = rig.engine->processModule(0, kind, x);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(x))
                << "kind " << kind << ", x " << x;
        }
    }
}

TEST(ModuleSelection, SelectingAKindClearsOnlyItsOwnMemory)
{
    for (const ModuleKind kind : {Ladder, RingMod, Comb, OddComb}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        Rig rig;
        TapChannel& tap = rig.tap(0);
        fillModuleMemory(tap);
        rig.engine->setTapModule(0, static_cast<float>(kind));
        EXPECT_EQ(tap.module, kind);
        EXPECT_EQ(tap.previousModule, Off);
        EXPECT_EQ(tap.moduleFadeCounter, rig.engine->moduleFadeLength);
        for (const ModuleKind other : {Ladder, RingMod, Comb, OddComb}) {
            const bool cleared = other == kind;
            EXPECT_EQ(cleared ? memoryCleared(tap, other) : memoryAsFilled(tap, other), true) << "kind " << other;
        }

        // Setting the kind that is already in use neither clears nor
        // restarts the crossfade.
        rig.process(100);
        const std::uint64_t counter = tap.moduleFadeCounter;
        ASSERT_EQ(counter, rig.engine->moduleFadeLength - 100);
        fillModuleMemory(tap);
        rig.engine->setTapModule(0, static_cast<float>(kind));
        EXPECT_EQ(tap.moduleFadeCounter, counter);
        EXPECT_EQ(tap.previousModule, Off);
        EXPECT_TRUE(memoryAsFilled(tap, kind));
    }
}

TEST(ModuleSelection, KindSwitchedAwayKeepsItsStateUntilSelectedAgain)
{
    for (const Tuning& tuning : pitchTunings) {
        SCOPED_TRACE(tuning.name);
        Rig rig;
        // The shortest tap time (2000 frames at 120 bpm) so the module
        // soon carries signal.
        rig.engine->setTapTime(0, 0.0f);
        rig.settleOn(0, tuning.kind);
        TapChannel& tap = rig.tap(0);
        rig.process(2500, true);

        rig.engine->setTapModule(0, 0.0f);
        rig.process(rig.engine->moduleFadeLength, true);
        ASSERT_EQ(tap.moduleFadeCounter, 0u);
        ASSERT_EQ(tap.previousModule, Off);
        const std::vector<unsigned char> left = kindState(*rig.engine, 0, tuning.kind);

        // A new note glides in completely while the kind is not in use.
        rig.engine->setTapNote(0, 0.0f);
        rig.process(20000, true);
        ASSERT_EQ(tap.appliedPitch, 60.0f);
        EXPECT_TRUE(kindState(*rig.engine, 0, tuning.kind) == left);
        EXPECT_NE(observe(rig, 0, tuning), tuning.expected(60.0f, 0.5f));

        // Selecting it again retunes it and starts it from silence.
        rig.engine->setTapModule(0, static_cast<float>(tuning.kind));
        EXPECT_EQ(observe(rig, 0, tuning), tuning.expected(60.0f, 0.5f));
        EXPECT_TRUE(memoryCleared(tap, tuning.kind));
    }
}

TEST(ModuleSelection, SwitchedAwayCombKeepsTheSignalItHeld)
{
    Rig rig;
    rig.engine->setTapTime(0, 0.0f);
    rig.settleOn(0, Comb);
    rig.process(2500, true);
    rig.engine->setTapModule(0, 0.0f);
    rig.process(rig.engine->moduleFadeLength, true);
    const CombResonator& comb = rig.tap(0).modules.combs[0];
    EXPECT_FALSE(combSilent(comb));
    const std::vector<unsigned char> held = kindState(*rig.engine, 0, Comb);
    rig.process(5000, true);
    EXPECT_TRUE(kindState(*rig.engine, 0, Comb) == held);
}

TEST(ModuleCrossfade, PitchChangeDuringACrossfadeRetunesBothCombs)
{
    Rig rig;
    rig.settleOn(0, Comb);
    TapChannel& tap = rig.tap(0);
    rig.engine->setTapModule(0, static_cast<float>(OddComb));
    rig.engine->setTapNote(0, 0.0f);

    // 20 control steps inside the 480-frame crossfade.
    rig.process(20 * controlPeriod);
    ASSERT_NE(tap.moduleFadeCounter, 0u);
    EXPECT_NE(tap.pitch.current, 69.0f);
    EXPECT_EQ(tap.modules.combs[0].frequency, noteFrequency(tap.pitch.current));
    EXPECT_EQ(tap.modules.combs[1].frequency, noteFrequency(tap.pitch.current));

    // Once the crossfade is over only the kind in use follows the glide.
    rig.process(rig.engine->moduleFadeLength - 20 * controlPeriod);
    ASSERT_EQ(tap.moduleFadeCounter, 0u);
    const float leftBehind = tap.modules.combs[0].frequency;
    rig.process(2000);
    EXPECT_EQ(tap.modules.combs[0].frequency, leftBehind);
    EXPECT_EQ(tap.modules.combs[1].frequency, noteFrequency(tap.pitch.current));
    EXPECT_NE(tap.modules.combs[1].frequency, leftBehind);
}

TEST(ModuleCrossfade, SwitchingBackWithinTheFadeClearsTheReturningComb)
{
    Rig rig;
    rig.engine->setTapTime(0, 0.0f);
    rig.settleOn(0, Comb);
    TapChannel& tap = rig.tap(0);
    rig.process(2500, true);
    ASSERT_FALSE(combSilent(tap.modules.combs[0]));

    // 3 -> 4: the full-period comb fades out and keeps running.
    rig.engine->setTapModule(0, static_cast<float>(OddComb));
    const std::uint64_t combIndex = tap.modules.combs[0].writeIndex;
    rig.process(100, true);
    EXPECT_EQ(tap.modules.combs[0].writeIndex, (combIndex + 100) % combBufferSize);
    EXPECT_EQ(tap.modules.combs[1].writeIndex, 100u);
    ASSERT_FALSE(combSilent(tap.modules.combs[1]));

    // 4 -> 3 within 10 ms: comb 3 starts again from silence, comb 4 is now
    // the kind fading out, with its memory intact.
    const std::vector<unsigned char> oddComb = kindState(*rig.engine, 0, OddComb);
    rig.engine->setTapModule(0, static_cast<float>(Comb));
    EXPECT_EQ(tap.module, Comb);
    EXPECT_EQ(tap.previousModule, OddComb);
    EXPECT_EQ(tap.moduleFadeCounter, rig.engine->moduleFadeLength);
    EXPECT_TRUE(memoryCleared(tap, Comb));
    EXPECT_TRUE(kindState(*rig.engine, 0, OddComb) == oddComb);

    rig.process(100, true);
    EXPECT_EQ(tap.modules.combs[0].writeIndex, 100u);
    EXPECT_EQ(tap.modules.combs[1].writeIndex, 200u);
    rig.process(rig.engine->moduleFadeLength - 100 + 50, true);
    EXPECT_EQ(tap.previousModule, Comb);
    EXPECT_EQ(tap.modules.combs[1].writeIndex, 100u + rig.engine->moduleFadeLength);
}

TEST(RingModOscillator, AdvancesOncePerProcessedFrameWhileInUseOrFadingOut)
{
    struct Case {
        const char* name;
        ModuleKind from;
        ModuleKind to;
        std::uint64_t advances; // over the 1000 frames after the switch
    };
    const std::uint64_t fade = 480; // 10 ms at 48 kHz
    const Case cases[] = {
        {"stays ring mod", RingMod, RingMod, 1000},
        // The last crossfade frame hands over before the oscillator step.
        {"fades out", RingMod, Comb, fade - 1},
        {"fades in", Comb, RingMod, 1000},
        {"not involved", Comb, Ladder, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.settleOn(0, c.from);
        rig.tap(0).modules.ring.increment = ringIncrement.expected(69.0f, 0.5f);
        rig.process(37);
        rig.engine->setTapModule(0, static_cast<float>(c.to));
        ASSERT_EQ(rig.engine->moduleFadeLength, fade);
        const double increment = rig.tap(0).modules.ring.increment;
        const double phase = rig.tap(0).modules.ring.phase;
        EXPECT_EQ(phase == 0.0, c.from != RingMod);
        rig.process(1000);
        EXPECT_EQ(rig.tap(0).modules.ring.phase, phaseAfter(phase, increment, c.advances));
    }
}

TEST(RingModOscillator, SkippedTapFreezesPhaseAndCrossfade)
{
    Rig rig;
    // Tap 4 starts at level 0: selecting ring mod starts its phase at 0,
    // and nothing moves while the tap is skipped.
    rig.engine->setTapModule(3, static_cast<float>(RingMod));
    TapChannel& silent = rig.tap(3);
    rig.process(1000);
    EXPECT_EQ(silent.modules.ring.phase, 0.0);
    EXPECT_EQ(silent.moduleFadeCounter, rig.engine->moduleFadeLength);

    // Tap 1 fades out to level 0: the phase moves on every frame the level
    // is still non-zero, then stops.
    rig.settleOn(0, RingMod);
    TapChannel& fading = rig.tap(0);
    rig.engine->setTapLevel(0, 0.0f);
    std::uint64_t processed = 0;
    while (fading.level.current != 0.0f) {
        ASSERT_LT(processed, 100000u);
        rig.process(1);
        ++processed;
    }
    EXPECT_GT(processed, 960u);
    const double frozen = fading.modules.ring.phase;
    EXPECT_EQ(frozen, phaseAfter(0.0, fading.modules.ring.increment, processed));
    rig.process(1000);
    EXPECT_EQ(fading.modules.ring.phase, frozen);

    rig.engine->setTapLevel(0, 50.0f);
    rig.process(10);
    EXPECT_EQ(fading.modules.ring.phase, phaseAfter(frozen, fading.modules.ring.increment, 10));
}

TEST(ResetFade, CompletedFadeClearsEveryKindOfEveryTap)
{
    Rig rig;
    const ModuleKind inUse[tapCount] = {RingMod, Comb, Ladder, OddComb}; // tap 4 is silent
    for (std::size_t i = 0; i < tapCount; ++i)
        rig.engine->setTapModule(i, static_cast<float>(inUse[i]));
    rig.engine->resetEngine();
    for (TapChannel& tap : rig.engine->taps)
        fillModuleMemory(tap);

    const std::uint64_t fadeLength = rig.engine->resetFadeLength;
    rig.engine->resetCountdown = fadeLength;
    rig.process(fadeLength - 1);
    // Kinds out of use and the silent tap were not touched so far.
    EXPECT_TRUE(memoryAsFilled(rig.tap(0), Ladder));
    EXPECT_TRUE(memoryAsFilled(rig.tap(1), OddComb));
    for (const ModuleKind kind : {Ladder, RingMod, Comb, OddComb})
        EXPECT_TRUE(memoryAsFilled(rig.tap(3), kind)) << "kind " << kind;

    rig.process(1);
    EXPECT_EQ(rig.engine->resetCountdown, 0u);
    for (std::size_t i = 0; i < tapCount; ++i) {
        SCOPED_TRACE(testing::Message() << "tap " << i + 1);
        const TapChannel& tap = rig.tap(i);
        // Cleared at the start of the frame; an audible tap then ran its
        // kind once more on the silent line.
        const bool audible = i != 3;
        EXPECT_TRUE(ladderSilent(tap.modules.ladder));
        for (std::size_t c = 0; c < 2; ++c) {
            EXPECT_TRUE(combSilent(tap.modules.combs[c])) << "comb " << c;
            const bool ran = audible && inUse[i] == (c == 0 ? Comb : OddComb);
            EXPECT_EQ(tap.modules.combs[c].writeIndex, ran ? 1u : 0u) << "comb " << c;
        }
        EXPECT_EQ(tap.modules.ring.phase, audible && inUse[i] == RingMod ? tap.modules.ring.increment : 0.0);
    }
}

TEST(EngineReset, ActivateRunsTheSelectedCombTunedAndCleared)
{
    // Through the plug-in's own activate, with its ports at the defaults
    // but for tap 2's module and note.
    auto instance = std::make_unique<TapDelayPlugin>();
    TapDelayPlugin& plugin = *instance;
    std::array<float, controlCount> controls{};
    for (std::size_t row = 0; row < controlCount; ++row) {
        const std::string_view symbol = ParameterTable[row].symbol;
        controls[row] = symbol == "t2Module" ? 3.0f : (symbol == "t2Note" ? 4.0f : ParameterTable[row].defaultValue);
        plugin.controlPorts[row] = &controls[row];
    }
    plugin.activate();

    const TapChannel& tap = plugin.processor.engine.taps[1];
    EXPECT_EQ(tap.module, Comb);
    EXPECT_EQ(tap.previousModule, Comb);
    EXPECT_EQ(tap.moduleFadeCounter, 0u);
    EXPECT_EQ(tap.pitch.current, 64.0f);
    EXPECT_EQ(tap.appliedPitch, 64.0f);
    EXPECT_TRUE(memoryCleared(tap, Comb));

    // The same tuning as a resonator tuned to note 64 at Amount 50 %.
    auto reference = std::make_unique<CombResonator>();
    reference->setSampleRate(rate);
    const float ratio = std::exp2((64.0f - 69.0f) * 0.083333336f);
    const float gain = tuneComb(*reference, ratio, 440.0f * ratio, 0.5f, (0.5f - 0.3f) * 1.4285715f);
    EXPECT_EQ(tap.modules.combGain[0], gain);
    EXPECT_EQ(tap.modules.combs[0].frequency, reference->frequency);
    EXPECT_EQ(tap.modules.combs[0].delayInteger, reference->delayInteger);
    EXPECT_EQ(tap.modules.combs[0].allpassCoefficient, reference->allpassCoefficient);
    EXPECT_EQ(tap.modules.combs[0].loopGain, reference->loopGain);
    EXPECT_EQ(tap.modules.combs[0].outputGain, reference->outputGain);

    // A second activate changes no setting; its reset alone clears the
    // comb in use.
    fillModuleMemory(plugin.processor.engine.taps[1]);
    plugin.activate();
    EXPECT_TRUE(memoryCleared(tap, Comb));
    EXPECT_TRUE(memoryAsFilled(tap, OddComb));

    std::vector<float> silence(300, 0.0f), left(300), right(300);
    plugin.processor.engine.processBlock(silence.data(), left.data(), right.data(), 300);
    EXPECT_EQ(tap.modules.combs[0].writeIndex, 300u);
    EXPECT_EQ(tap.modules.combs[1].writeIndex, 77u);
}

} // namespace
} // namespace tessavane

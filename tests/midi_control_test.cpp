// MIDI control: chords that retune and level the taps on release, the tap
// controllers 16 to 31, the reset fade of controller 120, and the frame at
// which each message of a port-40 atom sequence acts. Fields that the output
// cannot show are read from an engine built directly; everything that can be
// heard is checked on the bundle loaded through lilv.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>

#include "engine/midi_input.h"
#include "params/note_division.h"
#include "plugin/tap_delay_plugin.h"
#include "support/lv2_host.h"

namespace tessavane {
namespace {

using Message = std::array<std::uint8_t, 3>;

Message noteOn(int note, int velocity, int channel = 0)
{
    return {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note),
            static_cast<std::uint8_t>(velocity)};
}

Message noteOff(int note, int channel = 0)
{
    return {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(note), 64};
}

Message controller(int number, int value, int channel = 0)
{
    return {static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(number),
            static_cast<std::uint8_t>(value)};
}

const Message allSoundOff = controller(120, 0);

// A 7-bit value as a unit gain: value x 100/127 in single precision, then
// the percentage.
float sevenBitUnit(int value)
{
    return static_cast<float>(value) * 0.78740156f * 0.01f;
}

// ---------------------------------------------------------------------------
// Engine-level rig

// The engine constructed directly (prepared for 48 kHz, 120 BPM), with its
// audio buffers and port-40 sequence owned by the test. The sequence is
// written with the atom forge, as a host writes it.
struct Engine {
    struct Event {
        std::int64_t frame;
        Message bytes;
    };

    UridMap urids;
    std::unique_ptr<TapDelayPlugin> plugin = std::make_unique<TapDelayPlugin>();
    std::vector<std::uint64_t> sequence = std::vector<std::uint64_t>(1024); // 8-byte words keep it aligned
    LV2_Atom_Forge forge{};
    std::vector<float> input = std::vector<float>(64, 0.25f);
    std::vector<float> left = std::vector<float>(64, 0.0f);
    std::vector<float> right = std::vector<float>(64, 0.0f);

    Engine()
    {
        plugin->midiEventUrid = urids.map(LV2_MIDI__MidiEvent);
        lv2_atom_forge_init(&forge, urids.mapFeatureData());
        plugin->inputBuffer = input.data();
        plugin->outputBuffers[0] = left.data();
        plugin->outputBuffers[1] = right.data();
        plugin->midiSequence = reinterpret_cast<const LV2_Atom_Sequence*>(sequence.data());
    }

    void send(const Message& message)
    {
        applyMidiMessage(plugin->processor.engine, plugin->processor.chord, message.data());
    }
    TapChannel& tap(int number) { return plugin->processor.engine.taps[static_cast<std::size_t>(number - 1)]; }

    // One run() call of `frames` frames with these MIDI events on port 40.
    void run(std::uint32_t frames, std::initializer_list<Event> events)
    {
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(sequence.data()),
                                  sequence.size() * sizeof(std::uint64_t));
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        for (const Event& event : events) {
            lv2_atom_forge_frame_time(&forge, event.frame);
            lv2_atom_forge_atom(&forge, 3, plugin->midiEventUrid);
            lv2_atom_forge_write(&forge, event.bytes.data(), 3);
        }
        lv2_atom_forge_pop(&forge, &frame);
        plugin->run(frames);
    }
};

// The settings MIDI may write, of one tap and of the chord.
struct TapSettings {
    std::uint64_t timeIndex;
    float pan;
    std::int32_t note;
    std::int32_t octave;
    float level;
    float panLeft;
    float panRight;
    float mix;
    float pitch;
    float amount;
    bool operator==(const TapSettings&) const = default;
};

struct MidiState {
    std::array<TapSettings, tapCount> taps;
    std::uint64_t capturedCount;
    std::uint64_t heldCount;
    bool chordApplied;
    std::uint64_t resetCountdown;
    bool operator==(const MidiState&) const = default;
};

MidiState midiState(const TapDelayPlugin& p)
{
    MidiState s{};
    for (std::size_t i = 0; i < tapCount; ++i) {
        const TapChannel& t = p.processor.engine.taps[i];
        s.taps[i] = {t.timeIndex,       t.pan,        t.note,         t.octave,       t.level.target, t.panLeft.target,
                     t.panRight.target, t.mix.target, t.pitch.target, t.amount.target};
    }
    s.capturedCount = p.processor.chord.capturedCount;
    s.heldCount = p.processor.chord.heldCount;
    s.chordApplied = p.processor.chord.chordApplied;
    s.resetCountdown = p.processor.engine.resetCountdown;
    return s;
}

void expectChordEmpty(const TapDelayPlugin& p)
{
    EXPECT_EQ(p.processor.chord.capturedCount, 0u);
    EXPECT_EQ(p.processor.chord.heldCount, 0u);
    EXPECT_FALSE(p.processor.chord.chordApplied);
}

// ---------------------------------------------------------------------------
// Chords

TEST(MidiChord, OneNoteTunesTapOneOnReleaseAndSilencesTheRest)
{
    Engine e;
    TapDelayPlugin& p = *e.plugin;
    // Tap 1 away from A4 and tap 4 audible, so that every change shows.
    p.processor.engine.setTapNote(0, 0.0f);
    p.processor.engine.setTapOctave(0, 0.0f);
    p.processor.engine.setTapLevel(3, 50.0f);
    const MidiState untouched = midiState(p);

    e.send(noteOn(69, 100));
    EXPECT_EQ(p.processor.chord.capturedCount, 1u);
    EXPECT_EQ(p.processor.chord.heldCount, 1u);
    MidiState afterPress = midiState(p);
    afterPress.capturedCount = untouched.capturedCount;
    afterPress.heldCount = untouched.heldCount;
    EXPECT_EQ(afterPress, untouched) << "a note-on alone touches no tap";

    e.send(noteOff(69));
    EXPECT_EQ(e.tap(1).note, 9);
    EXPECT_EQ(e.tap(1).octave, 3);
    EXPECT_EQ(e.tap(1).pitch.target, 69.0f);
    EXPECT_EQ(e.tap(1).level.target, sevenBitUnit(100));
    for (int tap = 2; tap <= 4; ++tap)
        EXPECT_EQ(e.tap(tap).level.target, 0.0f) << "tap " << tap;
    expectChordEmpty(p);
}

struct ChordCase {
    std::array<int, 3> pressed;
    std::array<int, 3> released;
};

class MidiChordRelease : public ::testing::TestWithParam<ChordCase> {};

// Taps 1 to 3 take the notes in the order they were pressed, whatever the
// order of release; tap 4, beyond the chord, falls silent at the first one.
TEST_P(MidiChordRelease, TapsFollowThePressOrder)
{
    const ChordCase& c = GetParam();
    Engine e;
    TapDelayPlugin& p = *e.plugin;
    for (std::size_t i = 0; i < tapCount; ++i)
        p.processor.engine.setTapLevel(i, 50.0f);
    for (int note : c.pressed)
        e.send(noteOn(note, 127));
    EXPECT_EQ(p.processor.chord.capturedCount, 3u);

    std::array<bool, 3> released{};
    for (std::size_t k = 0; k < c.released.size(); ++k) {
        const int note = c.released[k];
        SCOPED_TRACE(::testing::Message() << "release " << k << " of note " << note);
        e.send(noteOff(note));
        const auto slot =
            static_cast<std::size_t>(std::find(c.pressed.begin(), c.pressed.end(), note) - c.pressed.begin());
        released[slot] = true;
        const TapChannel& t = p.processor.engine.taps[slot];
        EXPECT_EQ(t.pitch.target, static_cast<float>(note));
        EXPECT_EQ(t.note, note % 12);
        EXPECT_EQ(t.octave, 3);
        EXPECT_EQ(t.level.target, 1.0f);
        EXPECT_EQ(p.processor.engine.taps[3].level.target, 0.0f);
        for (std::size_t other = 0; other < 3; ++other) {
            if (!released[other]) {
                EXPECT_EQ(p.processor.engine.taps[other].level.target, 0.5f)
                    << "tap " << other + 1 << " not yet released";
            }
        }
        if (k < 2) {
            EXPECT_TRUE(p.processor.chord.chordApplied);
            EXPECT_EQ(p.processor.chord.heldCount, 2u - k);
        }
    }
    expectChordEmpty(p);
}

INSTANTIATE_TEST_SUITE_P(ReleaseOrders, MidiChordRelease,
                         ::testing::Values(ChordCase{{60, 64, 67}, {60, 64, 67}}, ChordCase{{60, 64, 67}, {60, 67, 64}},
                                           ChordCase{{60, 64, 67}, {64, 60, 67}}, ChordCase{{60, 64, 67}, {64, 67, 60}},
                                           ChordCase{{60, 64, 67}, {67, 60, 64}}, ChordCase{{60, 64, 67}, {67, 64, 60}},
                                           ChordCase{{67, 60, 64}, {60, 64, 67}}));

struct FoldCase {
    int received;
    float pitch;
    std::int32_t note;
    std::int32_t octave;
};

class MidiNoteFold : public ::testing::TestWithParam<FoldCase> {};

// Notes below the Octave control's range move up by whole octaves.
TEST_P(MidiNoteFold, TunesTheTapWithinTheOctaveRange)
{
    const FoldCase& c = GetParam();
    Engine e;
    e.plugin->processor.engine.setTapNote(0, 3.0f);
    e.plugin->processor.engine.setTapOctave(0, 7.0f);
    e.send(noteOn(c.received, 90));
    e.send(noteOff(c.received));
    EXPECT_EQ(e.tap(1).pitch.target, c.pitch);
    EXPECT_EQ(e.tap(1).note, c.note);
    EXPECT_EQ(e.tap(1).octave, c.octave);
}

INSTANTIATE_TEST_SUITE_P(Notes, MidiNoteFold,
                         ::testing::Values(FoldCase{5, 29.0f, 5, 0}, FoldCase{17, 29.0f, 5, 0},
                                           FoldCase{23, 35.0f, 11, 0}, FoldCase{0, 24.0f, 0, 0},
                                           FoldCase{12, 24.0f, 0, 0}, FoldCase{24, 24.0f, 0, 0},
                                           FoldCase{127, 127.0f, 7, 8}));

TEST(MidiChord, NoteOnWithVelocityZeroReleases)
{
    Engine e;
    e.plugin->processor.engine.setTapNote(0, 0.0f);
    e.send(noteOn(62, 100));
    e.send(noteOn(62, 0));
    EXPECT_EQ(e.tap(1).pitch.target, 62.0f);
    EXPECT_EQ(e.tap(1).level.target, sevenBitUnit(100)) << "the level comes from the note-on that was captured";
    expectChordEmpty(*e.plugin);
}

TEST(MidiChord, AFifthNoteIsNeitherCapturedNorReleased)
{
    Engine e;
    TapDelayPlugin& p = *e.plugin;
    for (int note : {60, 62, 64, 65, 67})
        e.send(noteOn(note, 127));
    EXPECT_EQ(p.processor.chord.capturedCount, 4u);
    EXPECT_EQ(p.processor.chord.heldCount, 4u);

    const MidiState before = midiState(p);
    e.send(noteOff(67));
    EXPECT_EQ(midiState(p), before);

    e.send(noteOff(65));
    EXPECT_EQ(e.tap(4).pitch.target, 65.0f);
    EXPECT_EQ(e.tap(4).level.target, 1.0f) << "a chord of four silences no tap";
    EXPECT_EQ(p.processor.chord.heldCount, 3u);
}

TEST(MidiChord, ReleaseOnAnotherChannelReleasesNothing)
{
    Engine e;
    TapDelayPlugin& p = *e.plugin;
    e.send(noteOn(60, 100, 1));
    const MidiState held = midiState(p);
    e.send(noteOff(60, 2));
    EXPECT_EQ(midiState(p), held);
    e.send(noteOff(60, 1));
    EXPECT_EQ(e.tap(1).pitch.target, 60.0f);
    expectChordEmpty(p);
}

TEST(MidiChannels, AllSixteenAreHandledAlike)
{
    Engine e;
    TapDelayPlugin& p = *e.plugin;
    for (int channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE(channel);
        e.send(noteOn(40 + channel, 100, channel));
        e.send(noteOff(40 + channel, channel));
        EXPECT_EQ(e.tap(1).pitch.target, static_cast<float>(40 + channel));
        expectChordEmpty(p);
        e.send(controller(16, 8 * channel, channel));
        EXPECT_EQ(e.tap(1).mix.target, sevenBitUnit(8 * channel));
        p.processor.engine.resetCountdown = 0;
        e.send(controller(120, 0, channel));
        EXPECT_EQ(p.processor.engine.resetCountdown, p.processor.engine.resetFadeLength);
    }
}

// Each message would change something if it were taken for a note or a
// handled controller: a note is held so that a release or controller 120
// would show in the chord.
TEST(MidiChannels, OtherMessagesAreIgnored)
{
    Engine e;
    e.send(noteOn(60, 100));
    const MidiState before = midiState(*e.plugin);
    const Message ignored[] = {
        {0xA0, 60, 0},      {0xA1, 62, 100},    {0xC0, 60, 100},    {0xD0, 60, 0},     {0xE0, 60, 100},
        {0xF0, 60, 0},      {0xF8, 60, 0},      controller(15, 0),  controller(32, 0), controller(119, 0),
        controller(121, 0), controller(123, 0), controller(127, 0),
    };
    for (const Message& m : ignored) {
        e.send(m);
        EXPECT_EQ(midiState(*e.plugin), before) << "status " << int(m[0]) << " data " << int(m[1]);
    }
}

// Data bytes are read as their low seven bits.
TEST(MidiChannels, DataBytesKeepTheirLowSevenBits)
{
    Engine e;
    e.send({0x90, 0x80 | 64, 0x80 | 100});
    e.send({0x80, 0x80 | 64, 0});
    EXPECT_EQ(e.tap(1).pitch.target, 64.0f);
    EXPECT_EQ(e.tap(1).level.target, sevenBitUnit(100));
    e.send({0xB0, 0x80 | 17, 0x80 | 127});
    EXPECT_EQ(e.tap(1).amount.target, 1.0f);
}

// ---------------------------------------------------------------------------
// Tap controllers

TEST(TapControllers, EachSetsOneSettingOfOneTap)
{
    Engine e;
    for (int number = 16; number <= 31; ++number) {
        SCOPED_TRACE(number);
        MidiState expected = midiState(*e.plugin);
        TapSettings& t = expected.taps[static_cast<std::size_t>(number - 16) / 4];
        switch ((number - 16) % 4) {
        case 0:
            t.mix = 0.0f;
            break;
        case 1:
            t.amount = 0.0f;
            break;
        case 2:
            t.timeIndex = 0;
            break;
        default:
            t = {t.timeIndex, -1.0f, t.note, t.octave, t.level, 1.0f, 0.0f, t.mix, t.pitch, t.amount};
            break;
        }
        e.send(controller(number, 0));
        EXPECT_EQ(midiState(*e.plugin), expected);
    }
}

struct TimeCase {
    int value;
    std::uint64_t row;
};

class TimeController : public ::testing::TestWithParam<TimeCase> {};

// Delay in samples at 120 BPM and 48 kHz.
std::uint64_t samplesAt120(double beats)
{
    return static_cast<std::uint64_t>(beats * 60.0 / 120.0 * 48000.0 + 0.5);
}

// Controller 18 (tap 1 Time) picks a row and moves the head of every tap,
// since each tap's delay adds up the note values of the taps before it.
TEST_P(TimeController, PicksTheRowAndMovesEveryTapHead)
{
    const TimeCase& c = GetParam();
    Engine e;
    const DelayLine& line = *e.plugin->processor.engine.delayLine;
    std::array<std::uint64_t, tapCount> before{};
    for (std::size_t i = 0; i < tapCount; ++i)
        before[i] = line.heads[i].length;

    e.send(controller(18, c.value));
    EXPECT_EQ(e.tap(1).timeIndex, c.row);
    double beats = 0.0;
    for (std::size_t i = 0; i < tapCount; ++i) {
        SCOPED_TRACE(::testing::Message() << "head " << i);
        beats += NoteDivisionTable[i == 0 ? c.row : 7].beats;
        const DelayHead& head = line.heads[i];
        EXPECT_EQ(head.length, samplesAt120(beats));
        EXPECT_EQ(head.fading, head.length != before[i]);
        if (head.fading) {
            EXPECT_EQ(head.previousLength, before[i]);
        }
    }
    EXPECT_FALSE(line.heads[feedbackHead].fading);
}

INSTANTIATE_TEST_SUITE_P(Values, TimeController,
                         ::testing::Values(TimeCase{0, 0}, TimeCase{7, 0}, TimeCase{8, 1}, TimeCase{60, 7},
                                           TimeCase{64, 8}, TimeCase{127, 16}));

TEST(TapControllers, TimeOfTapThreeMovesOnlyTapsThreeAndFour)
{
    Engine e;
    const DelayLine& line = *e.plugin->processor.engine.delayLine;
    e.send(controller(26, 127));
    EXPECT_EQ(e.tap(3).timeIndex, 16u);
    EXPECT_FALSE(line.heads[0].fading);
    EXPECT_FALSE(line.heads[1].fading);
    EXPECT_TRUE(line.heads[2].fading);
    EXPECT_TRUE(line.heads[3].fading);
    EXPECT_EQ(line.heads[2].length, samplesAt120(0.5 + 0.5 + 4.0));
    EXPECT_EQ(line.heads[3].length, samplesAt120(0.5 + 0.5 + 4.0 + 0.5));
}

struct PanCase {
    int value;
    float pan;
    float left;
    float right;
};

class PanController : public ::testing::TestWithParam<PanCase> {};

TEST_P(PanController, ReachesBothEndsAndTheCentre)
{
    const PanCase& c = GetParam();
    Engine e;
    e.plugin->processor.engine.setTapPan(0, 25.0f);
    e.send(controller(19, c.value));
    EXPECT_EQ(e.tap(1).pan, c.pan);
    EXPECT_EQ(e.tap(1).panLeft.target, c.left);
    EXPECT_EQ(e.tap(1).panRight.target, c.right);
}

INSTANTIATE_TEST_SUITE_P(Values, PanController,
                         ::testing::Values(PanCase{0, -1.0f, 1.0f, 0.0f}, PanCase{64, 0.0f, 0.70710677f, 0.70710677f},
                                           PanCase{127, 1.0f, -4.3711388e-8f, 1.0f}));

// The controller lands on the same fields as the Pan setter given the
// position it scales to.
TEST(TapControllers, PanMatchesThePortSetter)
{
    const std::pair<int, float> values[] = {{0, -100.0f}, {32, -50.0f}, {64, 0.0f}, {127, 100.0f}};
    Engine e;
    for (const auto& [value, position] : values) {
        SCOPED_TRACE(value);
        e.send(controller(23, value));
        e.plugin->processor.engine.setTapPan(0, position);
        EXPECT_EQ(e.tap(2).pan, e.tap(1).pan);
        EXPECT_EQ(e.tap(2).panLeft.target, e.tap(1).panLeft.target);
        EXPECT_EQ(e.tap(2).panRight.target, e.tap(1).panRight.target);
    }
}

struct UnitCase {
    int number;
    int value;
    int tap;
    bool amount;
    float expected;
};

class UnitController : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitController, ScalesMixAndAmount)
{
    const UnitCase& c = GetParam();
    Engine e;
    TapChannel& t = e.tap(c.tap);
    t.mix.target = 0.25f;
    t.amount.target = 0.25f;
    e.send(controller(c.number, c.value));
    EXPECT_EQ((c.amount ? t.amount : t.mix).target, c.expected);
    EXPECT_EQ((c.amount ? t.mix : t.amount).target, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(Values, UnitController,
                         ::testing::Values(UnitCase{16, 0, 1, false, 0.0f}, UnitCase{16, 127, 1, false, 1.0f},
                                           UnitCase{17, 0, 1, true, 0.0f}, UnitCase{17, 127, 1, true, 1.0f},
                                           UnitCase{20, 64, 2, false, sevenBitUnit(64)},
                                           UnitCase{29, 127, 4, true, 1.0f}));

// Controller 120 empties the chord, leaving the taps as they are, and
// starts the reset fade unless one is running.
TEST(ResetController, EmptiesTheChordAndStartsOneFade)
{
    Engine e;
    TapDelayPlugin& p = *e.plugin;
    e.send(noteOn(60, 127));
    e.send(noteOn(64, 127));
    e.send(noteOff(60));
    const MidiState applied = midiState(p);
    e.send(allSoundOff);
    expectChordEmpty(p);
    EXPECT_EQ(p.processor.engine.resetCountdown, 240u);
    MidiState expected = applied;
    expected.capturedCount = 0;
    expected.heldCount = 0;
    expected.chordApplied = false;
    expected.resetCountdown = 240;
    EXPECT_EQ(midiState(p), expected) << "the taps keep their tuning and levels";

    e.send(noteOff(64));
    EXPECT_EQ(midiState(p), expected) << "a note captured before the reset is not released";

    p.processor.engine.resetCountdown = 17;
    e.send(allSoundOff);
    EXPECT_EQ(p.processor.engine.resetCountdown, 17u);
}

// A zero-frame call applies its messages, whatever their stamps, and moves
// no frame: no counter advances and no output is written.
TEST(RunCycleMidi, ZeroFramesAppliesMessagesAndProcessesNothing)
{
    Engine e;
    TapDelayPlugin& p = *e.plugin;
    e.run(16, {});
    std::fill(e.left.begin(), e.left.end(), 7.0f);
    std::fill(e.right.begin(), e.right.end(), 7.0f);
    const std::uint64_t writeIndex = p.processor.engine.delayLine->writeIndex;
    const std::uint64_t controlCountdown = p.processor.engine.controlCountdown;

    e.run(0, {{-3, allSoundOff}, {0, controller(16, 0)}, {50, noteOn(61, 127)}});
    EXPECT_EQ(p.processor.chord.capturedCount, 1u);
    EXPECT_EQ(e.tap(1).mix.target, 0.0f);
    EXPECT_EQ(p.processor.engine.resetCountdown, p.processor.engine.resetFadeLength);
    EXPECT_EQ(p.processor.engine.delayLine->writeIndex, writeIndex);
    EXPECT_EQ(p.processor.engine.controlCountdown, controlCountdown);
    EXPECT_TRUE(std::all_of(e.left.begin(), e.left.end(), [](float x) { return x == 7.0f; }));
    EXPECT_TRUE(std::all_of(e.right.begin(), e.right.end(), [](float x) { return x == 7.0f; }));
}

// ---------------------------------------------------------------------------
// Through the bundle

constexpr std::size_t npos = static_cast<std::size_t>(-1);

std::size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return i;
    return npos;
}

std::size_t firstFrameOtherThan(const std::vector<float>& samples, std::size_t from, float value)
{
    for (std::size_t i = from; i < samples.size(); ++i)
        if (samples[i] != value)
            return i;
    return npos;
}

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

void expectSameOutput(const Stereo& actual, const Stereo& expected)
{
    EXPECT_EQ(firstDifference(actual.left, expected.left), npos);
    EXPECT_EQ(firstDifference(actual.right, expected.right), npos);
}

constexpr float steadyInput = 0.5f;
constexpr std::size_t warmUp = 8192;      // past the longest tap, 4800 frames at 96 kHz
constexpr std::size_t afterWarmUp = 4096; // what the tests run after it
constexpr std::size_t hostBlock = 256;

// Taps 1 to 3 at 1, 2 and 3 sixtieths of a second ("1/32 T" each at 300 BPM),
// no feedback, fed a constant: once the longest tap has filled, both outputs
// are constant, so any change of the wet part shows frame by frame. A note
// held since the start lets a release act later.
std::unique_ptr<PluginInstance> startSteadyEcho(Lv2Host& host, double rate)
{
    std::unique_ptr<PluginInstance> plugin = host.instantiate(rate);
    if (!plugin) {
        ADD_FAILURE() << "the bundle's plug-in did not instantiate";
        return nullptr;
    }
    plugin->control("tempo") = 300.0f;
    plugin->control("t1Time") = 0.0f;
    plugin->control("t2Time") = 0.0f;
    plugin->control("t3Time") = 0.0f;
    plugin->control("feedback") = 0.0f;
    plugin->input.assign(warmUp + afterWarmUp, steadyInput);
    plugin->activate();
    plugin->addMidi(0, 0x90, 60, 30);
    plugin->run(warmUp, 512);
    return plugin;
}

struct ResetCase {
    double rate;
    std::size_t fadeLength;    // 5 ms
    std::size_t shortestDelay; // tap 1
};

class ResetFade : public ::testing::TestWithParam<ResetCase> {
protected:
    Lv2Host host;
};

// Controller 120 at frame F: the wet part falls by the factors (C - 1)/L for
// C = L .. 1 while the dry part passes; the last of these frames forgets the
// line, and the taps stay silent until the first new input comes back
// through the shortest tap.
TEST_P(ResetFade, FadesTheEchoesOutAndEmptiesTheLine)
{
    const ResetCase& c = GetParam();
    std::unique_ptr<PluginInstance> plugin = startSteadyEcho(host, c.rate);
    ASSERT_NE(plugin, nullptr);
    plugin->addMidi(100, 0xB0, 120, 0);
    plugin->run(afterWarmUp, hostBlock);

    const std::size_t start = warmUp + 100;
    const std::size_t fadeEnd = start + c.fadeLength - 1; // the frame that forgets
    for (std::vector<float>* out : {&plugin->left, &plugin->right}) {
        const std::vector<float>& y = *out;
        const float dry = y[0]; // before any echo: the input through the dry gain alone
        const float steady = y[start - 1];
        ASSERT_EQ(y[start - 2], steady) << "the echoes have not settled";
        ASSERT_GT(std::fabs(steady - dry), 0.05f);

        std::size_t firstOff = npos;
        for (std::size_t k = 0; k < c.fadeLength && firstOff == npos; ++k) {
            const float factor = static_cast<float>(c.fadeLength - 1 - k) / static_cast<float>(c.fadeLength);
            if (!(std::fabs(y[start + k] - (dry + (steady - dry) * factor)) <= 2e-6f))
                firstOff = k;
        }
        EXPECT_EQ(firstOff, npos) << "frame " << firstOff << " of the fade";
        EXPECT_EQ(firstFrameOtherThan(y, fadeEnd, dry), fadeEnd + c.shortestDelay);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResetFade,
                         ::testing::Values(ResetCase{44100.0, 221, 735}, ResetCase{48000.0, 240, 800},
                                           ResetCase{96000.0, 480, 1600}));

using Drive = std::function<void(PluginInstance&)>;

// The steady echo at 48 kHz, driven on from the end of its warm-up.
Stereo renderSteadyEcho(Lv2Host& host, const Drive& drive)
{
    std::unique_ptr<PluginInstance> plugin = startSteadyEcho(host, 48000.0);
    if (!plugin)
        return {};
    drive(*plugin);
    return {plugin->left, plugin->right};
}

class SteadyEchoMidi : public ::testing::Test {
protected:
    Lv2Host host;
};

TEST_F(SteadyEchoMidi, ResetDuringTheFadeDoesNotRestartIt)
{
    const Stereo once = renderSteadyEcho(host, [](PluginInstance& p) {
        p.addMidi(100, 0xB0, 120, 0);
        p.run(afterWarmUp, hostBlock);
    });
    const Stereo again = renderSteadyEcho(host, [](PluginInstance& p) {
        p.addMidi(100, 0xB0, 120, 0);
        p.addMidi(150, 0xB0, 120, 0);
        p.addMidi(100 + 239, 0xB0, 120, 127); // before the fade's last frame
        p.run(afterWarmUp, hostBlock);
    });
    ASSERT_FALSE(once.left.empty());
    expectSameOutput(again, once);
}

struct StampCase {
    std::int64_t stamp;
    std::size_t actsAt; // frame of the block before which the message acts
};

class MessageStamp : public ::testing::TestWithParam<StampCase> {
protected:
    Lv2Host host;
};

// Where the fade starts shows where controller 120 acted.
TEST_P(MessageStamp, ActsBeforeItsFrameWithinTheBlock)
{
    const StampCase& c = GetParam();
    std::unique_ptr<PluginInstance> plugin = startSteadyEcho(host, 48000.0);
    ASSERT_NE(plugin, nullptr);
    plugin->addMidi(c.stamp, 0xB0, 120, 0);
    plugin->run(hostBlock);
    plugin->run(hostBlock);
    const std::vector<float>& y = plugin->left;
    const float dry = y[0];
    const float steady = y[warmUp - 1];
    const std::size_t start = firstFrameOtherThan(y, warmUp, steady);
    ASSERT_EQ(start, warmUp + c.actsAt);
    EXPECT_NEAR(y[start], dry + (steady - dry) * (239.0f / 240.0f), 2e-6f);
}

INSTANTIATE_TEST_SUITE_P(Stamps, MessageStamp,
                         ::testing::Values(StampCase{100, 100}, StampCase{1, 1}, StampCase{255, 255}, StampCase{0, 0},
                                           StampCase{-5, 0}, StampCase{256, 256}, StampCase{1000, 256}));

TEST_F(SteadyEchoMidi, ZeroFrameCallAppliesItsMessageBeforeTheNextBlock)
{
    std::unique_ptr<PluginInstance> plugin = startSteadyEcho(host, 48000.0);
    ASSERT_NE(plugin, nullptr);
    plugin->addMidi(40, 0xB0, 120, 0);
    plugin->run(0);
    plugin->run(hostBlock);
    const std::vector<float>& y = plugin->left;
    const float dry = y[0];
    const float steady = y[warmUp - 1];
    ASSERT_EQ(firstFrameOtherThan(y, warmUp, steady), warmUp);
    EXPECT_NEAR(y[warmUp], dry + (steady - dry) * (239.0f / 240.0f), 2e-6f) << "the fade had not advanced";
}

struct StampedEvent {
    std::int64_t frame;
    std::vector<std::uint8_t> bytes;
    bool midi = true;
};

struct SplitCase {
    const char* name;
    std::vector<StampedEvent> events; // in one 256-frame block
    std::size_t actsAt;               // where the reference splits the stream
    std::vector<Message> acting;      // what acts there, in order
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageSplit : public ::testing::TestWithParam<SplitCase> {
protected:
    Lv2Host host;
};

// The block with its events gives the same output, to the bit, as the
// stream cut at the acting frame with the acting messages stamped at the
// start of the second part. Events that must have no effect are checked
// against the stream with no event at all.
TEST_P(MessageSplit, ActsExactlyAtItsFrame)
{
    const SplitCase& c = GetParam();
    const LV2_URID chunk = host.urids().map(LV2_ATOM__Chunk);

    const Stereo actual = renderSteadyEcho(host, [&](PluginInstance& p) {
        for (const StampedEvent& event : c.events)
            p.addEvent(event.frame, event.midi ? host.urids().map(LV2_MIDI__MidiEvent) : chunk, event.bytes);
        p.run(hostBlock);
        p.run(hostBlock);
    });
    const Stereo split = renderSteadyEcho(host, [&](PluginInstance& p) {
        if (c.actsAt > 0)
            p.run(c.actsAt);
        for (const Message& m : c.acting)
            p.addMidi(0, m[0], m[1], m[2]);
        p.run(2 * hostBlock - c.actsAt);
    });
    ASSERT_FALSE(actual.left.empty());
    expectSameOutput(actual, split);

    if (!c.acting.empty()) {
        const Stereo none = renderSteadyEcho(host, [](PluginInstance& p) { p.run(2 * hostBlock); });
        EXPECT_NE(firstDifference(actual.left, none.left), npos) << "the message changed nothing";
    }
}

const Message releaseHeld = noteOff(60);

INSTANTIATE_TEST_SUITE_P(
    Events, MessageSplit,
    ::testing::Values(
        SplitCase{"ResetAt100", {{100, {0xB0, 120, 0}}}, 100, {allSoundOff}},
        SplitCase{"ReleaseAt100", {{100, {0x80, 60, 64}}}, 100, {releaseHeld}},
        SplitCase{"ReleasePastTheEnd", {{1000, {0x80, 60, 64}}}, 256, {releaseHeld}},
        SplitCase{"ReleaseBeforeTheStart", {{-5, {0x80, 60, 64}}}, 0, {releaseHeld}},
        SplitCase{"PressAndReleaseAtOneFrame",
                  {{100, {0x90, 62, 127}}, {100, {0x80, 62, 0}}},
                  100,
                  {noteOn(62, 127), noteOff(62)}},
        // The release comes first and matches nothing; the press alone is silent.
        SplitCase{"ReleaseAndPressAtOneFrame", {{100, {0x80, 62, 0}}, {100, {0x90, 62, 127}}}, 100, {}},
        // Stamped before the frame already reached: acts there.
        SplitCase{"OutOfOrder", {{150, {0x80, 60, 64}}, {100, {0xB0, 120, 0}}}, 150, {releaseHeld, allSoundOff}},
        SplitCase{"ProgramChange", {{100, {0xC0, 5}}}, 100, {}},
        // A short body is not padded into a message.
        SplitCase{"TwoBytesOfAController", {{100, {0xB0, 120}}}, 100, {}},
        SplitCase{"FourBytes", {{100, {0xB0, 120, 0, 0}}}, 100, {}},
        SplitCase{"AnotherAtomType", {{100, {0xB0, 120, 0}, false}}, 100, {}},
        // A MIDI event of one or two bytes acts on nothing but still cuts the
        // block, so what the sequence holds after it acts no earlier.
        SplitCase{"ProgramChangeHoldsBackALaterReset", {{12, {0xC0, 5}}, {4, {0xB0, 120, 0}}}, 12, {allSoundOff}},
        SplitCase{"ClockByteHoldsBackALaterReset", {{200, {0xF8}}, {100, {0xB0, 120, 0}}}, 200, {allSoundOff}},
        SplitCase{"PressureHoldsBackALaterRelease", {{150, {0xD0, 99}}, {100, {0x80, 60, 64}}}, 150, {releaseHeld}},
        SplitCase{
            "ShortEventPastTheEndHoldsBackToTheEnd", {{1000, {0xC0, 5}}, {100, {0x80, 60, 64}}}, 256, {releaseHeld}},
        SplitCase{"ShortEventBeforeTheStartHoldsNothing", {{-5, {0xC0, 5}}, {100, {0x80, 60, 64}}}, 100, {releaseHeld}},
        SplitCase{"ShortEventAtTheSameFrame", {{100, {0xC0, 5}}, {100, {0x80, 60, 64}}}, 100, {releaseHeld}},
        // Events that cut nothing hold nothing back.
        SplitCase{"NoBytesHoldNothingBack", {{200, {}}, {100, {0xB0, 120, 0}}}, 100, {allSoundOff}},
        SplitCase{"FourBytesHoldNothingBack", {{200, {0xB0, 120, 0, 0}}, {100, {0xB0, 120, 0}}}, 100, {allSoundOff}},
        SplitCase{
            "AnotherAtomTypeHoldsNothingBack", {{200, {0xC0, 5}, false}, {100, {0xB0, 120, 0}}}, 100, {allSoundOff}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// MIDI against the control ports

// Tap 1 through the ladder filter, so that its Mix is heard, fed noise.
Stereo renderTapMix(Lv2Host& host, const Drive& atSecond, const Drive& atThird)
{
    constexpr std::size_t segment = 4096;
    std::unique_ptr<PluginInstance> plugin = host.instantiate(48000.0);
    if (!plugin) {
        ADD_FAILURE() << "the bundle's plug-in did not instantiate";
        return {};
    }
    plugin->control("tempo") = 300.0f;
    plugin->control("t1Time") = 0.0f;
    plugin->control("t1Module") = 1.0f;
    plugin->input.resize(3 * segment);
    std::uint32_t state = 2024;
    for (float& x : plugin->input) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float>(state >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }
    plugin->activate();
    plugin->run(segment, hostBlock);
    atSecond(*plugin);
    plugin->run(segment, hostBlock);
    atThird(*plugin);
    plugin->run(segment, hostBlock);
    return {plugin->left, plugin->right};
}

const auto leaveIt = [](PluginInstance&) {};
const auto mixByController = [](PluginInstance& p) { p.addMidi(0, 0xB0, 16, 0); };
const auto mixPortToZero = [](PluginInstance& p) { p.control("t1Mix") = 0.0f; };
const auto mixPortTo60 = [](PluginInstance& p) { p.control("t1Mix") = 60.0f; };

// The controller bypasses the control cache: the t1Mix port, still at its
// old 100 and polled every block, never brings the old Mix back.
TEST(MidiAgainstPorts, AnUnmovedPortKeepsTheControllerSetting)
{
    Lv2Host host;
    const Stereo byController = renderTapMix(host, mixByController, leaveIt);
    const Stereo byPort = renderTapMix(host, mixPortToZero, leaveIt);
    const Stereo untouched = renderTapMix(host, leaveIt, leaveIt);
    ASSERT_FALSE(byController.left.empty());
    expectSameOutput(byController, byPort);
    EXPECT_NE(firstDifference(byController.left, untouched.left), npos) << "the Mix is not heard";
}

TEST(MidiAgainstPorts, MovingThePortOverridesTheController)
{
    Lv2Host host;
    const Stereo moved = renderTapMix(host, mixByController, mixPortTo60);
    const Stereo byPort = renderTapMix(host, mixPortToZero, mixPortTo60);
    const Stereo kept = renderTapMix(host, mixByController, leaveIt);
    ASSERT_FALSE(moved.left.empty());
    expectSameOutput(moved, byPort);
    EXPECT_NE(firstDifference(moved.left, kept.left), npos) << "moving the port changed nothing";
}

// ---------------------------------------------------------------------------
// Activation

// What a host does to an instance before deactivating it, from its first
// activation on: messages, port moves and frames run.
struct ReactivationCase {
    const char* name;
    Drive before;
    std::vector<Message> after; // sent at frame 300 once active again
};

class Reactivation : public ::testing::TestWithParam<ReactivationCase> {
protected:
    // Tap 1 through the ladder at "1/32 T" (2000 frames), fed noise, with
    // its Note moved at frame 512 so the pitch glides in control steps: the
    // control schedule, every tap setting and the module all show in the
    // output from the first echo on.
    std::unique_ptr<PluginInstance> instantiate()
    {
        std::unique_ptr<PluginInstance> plugin = host.instantiate(48000.0);
        if (!plugin) {
            ADD_FAILURE() << "the bundle's plug-in did not instantiate";
            return nullptr;
        }
        plugin->control("t1Time") = 0.0f;
        plugin->control("t1Module") = 1.0f;
        plugin->input.resize(6000);
        std::uint32_t state = 77;
        for (float& x : plugin->input) {
            state = state * 1664525u + 1013904223u;
            x = static_cast<float>(state >> 8) * (1.0f / 16777216.0f) - 0.5f;
        }
        return plugin;
    }

    Stereo playActive(PluginInstance& plugin, const std::vector<Message>& after)
    {
        plugin.position = 0;
        for (const Message& message : after)
            plugin.addMidi(300, message[0], message[1], message[2]);
        plugin.run(512, hostBlock);
        plugin.control("t1Note") = 2.0f;
        plugin.run(plugin.input.size() - 512, hostBlock);
        return {plugin.left, plugin.right};
    }

    Lv2Host host;
};

// activate starts the instance afresh from its ports: whatever came before
// (the control steps' schedule, controllers, chords, fades, glides) leaves
// no trace, and the output is the one of an instance never run before.
TEST_P(Reactivation, MatchesAnInstanceActivatedOnce)
{
    const ReactivationCase& c = GetParam();
    std::unique_ptr<PluginInstance> fresh = instantiate();
    std::unique_ptr<PluginInstance> reused = instantiate();
    ASSERT_TRUE(fresh && reused);
    fresh->activate();
    const Stereo expected = playActive(*fresh, c.after);

    reused->activate();
    c.before(*reused);
    reused->deactivate();
    reused->activate();
    const Stereo actual = playActive(*reused, c.after);
    EXPECT_EQ(firstDifference(actual.left, expected.left), npos);
    EXPECT_EQ(firstDifference(actual.right, expected.right), npos);
}

void PrintTo(const ReactivationCase& c, std::ostream* os)
{
    *os << c.name;
}

Drive sendAndRun(std::vector<Message> messages, std::size_t frames = 10)
{
    return [messages, frames](PluginInstance& p) {
        for (const Message& message : messages)
            p.addMidi(5, message[0], message[1], message[2]);
        p.run(frames);
    };
}

// Moves a port away and back, so it ends where the other instance has it
// while the change it started is still under way.
Drive moveAndReturn(const char* symbol, float away)
{
    return [symbol, away](PluginInstance& p) {
        const float kept = p.control(symbol);
        p.control(symbol) = away;
        p.run(10);
        p.control(symbol) = kept;
        p.run(10);
    };
}

const std::vector<Message> chordPressed{noteOn(57, 100), noteOn(60, 90), noteOn(64, 80)};
const std::vector<Message> chordReleased{noteOff(57), noteOff(60), noteOff(64)};

INSTANTIATE_TEST_SUITE_P(
    Before, Reactivation,
    ::testing::Values(ReactivationCase{"TenFrames", sendAndRun({}), {}},
                      ReactivationCase{"ModuleRinging", sendAndRun({}, 2500), {}},
                      ReactivationCase{"MixController", sendAndRun({controller(16, 0)}), {}},
                      ReactivationCase{"AmountController", sendAndRun({controller(17, 127)}), {}},
                      ReactivationCase{"TimeController", sendAndRun({controller(18, 127)}), {}},
                      ReactivationCase{"PanController", sendAndRun({controller(19, 0)}), {}},
                      ReactivationCase{
                          "ReleasedChord", sendAndRun({noteOn(57, 100), noteOn(60, 90), noteOff(57), noteOff(60)}), {}},
                      ReactivationCase{"ChordHeldAcross", sendAndRun(chordPressed), chordReleased},
                      ReactivationCase{"ResetFade", sendAndRun({allSoundOff}), {}},
                      ReactivationCase{"ModuleCrossfade", moveAndReturn("t1Module", 3.0f), {}},
                      ReactivationCase{"LevelGlide", moveAndReturn("t1Level", 0.0f), {}},
                      ReactivationCase{"PitchGlide", moveAndReturn("t1Note", 0.0f), {}}),
    [](const ::testing::TestParamInfo<ReactivationCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessavane

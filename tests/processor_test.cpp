// The processor below both doors, driven with blocks and event lists as the
// LV2 and CLAP doors drive it: where in a block an event acts, what a list
// out of order does, bypass at any frame, the host's tempo, and the report
// after chords, controllers and chokes. Plays are compared with an engine
// driven frame by frame through its own setters.

#include "processor/processor.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/control_input.h"
#include "engine/midi_input.h"
#include "processor/block_events.h"
#include "support/noise.h"

namespace tessavane {
namespace {

// Rows as ProcessorEvent::control and applyControl take them, and indexes into controls.lastValue.
// Both act on engine.taps[0]: the level ends as a target of value times 0.01, the note as a whole
// number. If the table's rows move, these numbers have to move with them.
constexpr std::size_t t1Level = 6;
constexpr std::size_t t1Note = 9;

// The defaulted comparison is exact, sample by sample, with no tolerance: a change acting one
// frame early or late shows as soon as it alters one sample. A NaN in the output makes two plays
// unequal even when both hold it.
struct Played {
    std::vector<float> left;
    std::vector<float> right;
    bool operator==(const Played&) const = default;
};

std::unique_ptr<Processor> started()
{
    auto processor = std::make_unique<Processor>();
    std::array<float, controlCount> none{};
    none.fill(std::numeric_limits<float>::quiet_NaN());
    processor->activate(none, true);
    return processor;
}

Played play(Processor& processor, const std::vector<float>& input, const std::vector<ProcessorEvent>& events)
{
    Played out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    const FlushToZeroScope engineMode;
    processor.process({input.data(), out.left.data(), out.right.data(), static_cast<std::uint32_t>(input.size())},
                      events);
    return out;
}

// The reference: the engine one frame at a time, `before(frame)` making the
// changes due at that frame first.
template <class Before> Played playFrameByFrame(Processor& processor, const std::vector<float>& input, Before&& before)
{
    Played out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    // Changes made by `before` go straight to the engine, past the processor's event handling.
    // They come ahead of the frame's samples, so a change due at frame n is already heard in
    // sample n.
    for (std::size_t frame = 0; frame < input.size(); ++frame) {
        before(frame);
        processor.engine.processBlock(&input[frame], &out.left[frame], &out.right[frame], 1);
    }
    return out;
}

// A MIDI note-on for the first channel: the status byte's low four bits are the channel, here 0.
std::array<std::uint8_t, 3> noteOn(std::uint8_t key, std::uint8_t velocity)
{
    return {0x90, key, velocity};
}

std::array<std::uint8_t, 3> noteOff(std::uint8_t key)
{
    return {0x80, key, 0};
}

TEST(Processor, AnEventActsAtItsFrameFromTheFirstToTheLast)
{
    const std::vector<float> input = noise(97, 1, 0.5f);
    std::vector<ProcessorEvent> events;
    // An event on each frame leaves no run of frames without a change, so an offset of one
    // anywhere swaps 20 and 90 and shows in the output. The last frame, 96, is even, so the level
    // ends at 20, a target of 0.2.
    for (std::uint32_t frame = 0; frame < input.size(); ++frame)
        events.push_back(ProcessorEvent::control(frame, t1Level, static_cast<float>(frame % 2 == 0 ? 20 : 90)));
    const auto processor = started();
    const auto reference = started();
    const Played played = play(*processor, input, events);
    const Played expected = playFrameByFrame(*reference, input, [&](std::size_t frame) {
        applyControl(reference->engine, t1Level, static_cast<float>(frame % 2 == 0 ? 20 : 90));
    });
    EXPECT_EQ(played, expected);
    EXPECT_EQ(processor->engine.taps[0].level.target, 20.0f * 0.01f) << "the last frame's value";
}

// Stamped at the block's end or past it, an event acts after the last
// frame: not dropped, and not early. Mix moves the dry gain, so where it
// acts is heard at once: the block plays as if the event had not come, the
// next one as if it had come between the two.
TEST(Processor, AnEventPastTheBlockActsAfterItsLastFrame)
{
    const std::vector<float> input = noise(128, 2, 0.5f);
    const std::vector<float> first(input.begin(), input.begin() + 64);
    const std::vector<float> second(input.begin() + 64, input.end());
    for (const std::uint32_t stamp : {64u, 65u, 5000u, UINT32_MAX}) {
        SCOPED_TRACE(testing::Message() << "stamped " << stamp);
        const auto processor = started();
        const auto reference = started();
        Played played = play(*processor, first, {ProcessorEvent::control(stamp, MixRow, 10.0f)});
        const Played next = play(*processor, second, {});
        played.left.insert(played.left.end(), next.left.begin(), next.left.end());
        played.right.insert(played.right.end(), next.right.begin(), next.right.end());
        const Played expected = playFrameByFrame(*reference, input, [&](std::size_t frame) {
            if (frame == first.size())
                applyControl(reference->engine, MixRow, 10.0f);
        });
        EXPECT_EQ(played, expected);
        EXPECT_NE(played, playFrameByFrame(*started(), input, [](std::size_t) {})) << "the change is heard";
    }
}

// Out of order, an event is neither refused nor moved back: it acts where
// the block has got to, so a late note-off still releases its note.
TEST(Processor, AnEventOutOfOrderActsWhereTheBlockHasGot)
{
    const std::vector<float> input = noise(128, 3, 0.5f);
    const auto unsorted = started();
    const auto atOnce = started();
    const Played played =
        play(*unsorted, input,
             {ProcessorEvent::midiMessage(40, noteOn(62, 100)), ProcessorEvent::midiMessage(10, noteOff(62))});
    const Played expected =
        play(*atOnce, input,
             {ProcessorEvent::midiMessage(40, noteOn(62, 100)), ProcessorEvent::midiMessage(40, noteOff(62))});
    EXPECT_EQ(played, expected);
    // Applied shows that the note-off was taken after the note-on. Had it been dropped, or played
    // at frame 10 before the key was down, the chord would still be Holding.
    EXPECT_EQ(unsorted->chord.state, ChordState::Applied);
    EXPECT_EQ(unsorted->engine.taps[0].pitch.target, atOnce->engine.taps[0].pitch.target);
}

TEST(Processor, BypassAtRandomFramesFadesWhereItIsSwitched)
{
    std::mt19937 random(4);
    const std::vector<float> input = noise(6000, 5, 0.5f);
    std::vector<ProcessorEvent> events;
    // Per frame: -1 for no switch, 0 for bypassed, 1 for enabled, so the reference can look up
    // what is due at a frame without walking the event list.
    std::vector<int> switchAt(input.size(), -1);
    bool enabled = true;
    for (std::uint32_t frame = 0; frame < input.size(); frame += 1 + random() % 1500) {
        enabled = !enabled;
        events.push_back(ProcessorEvent::bypass(frame, enabled));
        switchAt[frame] = enabled ? 1 : 0;
    }
    // Steps are 1 to 1500 frames, so even the longest give switches at 0, 1500, 3000 and 4500:
    // four is the fewest that 6000 frames can yield. Changing the length or the step changes this
    // bound.
    ASSERT_GE(events.size(), 4u);
    const auto processor = started();
    const auto reference = started();
    const Played played = play(*processor, input, events);
    const Played expected = playFrameByFrame(*reference, input, [&](std::size_t frame) {
        if (switchAt[frame] >= 0)
            reference->engine.setEnabled(switchAt[frame] == 1);
    });
    EXPECT_EQ(played, expected);
}

// Mix moves the dry gain, so every event, the last one too, is heard at
// its frame. In order or not: stamped before the frame already reached, an
// event acts there, whichever batch it falls in.
TEST(Processor, MoreEventsThanABlockHoldsPlayAsOneList)
{
    const std::vector<float> input = noise(2000, 6, 0.5f);
    constexpr std::uint32_t count = 3 * BlockEvents::capacity + 7;
    for (const bool inOrder : {true, false}) {
        SCOPED_TRACE(inOrder ? "in order" : "every second event stamped at half its frame");
        std::vector<ProcessorEvent> events;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t frame = k * 2000 / count;
            events.push_back(ProcessorEvent::control(inOrder || k % 2 == 1 ? frame : frame / 2, MixRow,
                                                     static_cast<float>(k % 100)));
        }
        const auto listed = started();
        const auto batched = started();
        const Played expected = play(*listed, input, events);
        Played played{std::vector<float>(input.size()), std::vector<float>(input.size())};
        auto batch = std::make_unique<BlockEvents>();
        const FlushToZeroScope engineMode;
        batch->start(*batched,
                     {input.data(), played.left.data(), played.right.data(), static_cast<std::uint32_t>(input.size())});
        for (const ProcessorEvent& event : events)
            batch->add(*batched, event);
        batch->finish(*batched);
        EXPECT_EQ(played, expected);
        // Without the events past the first 256 it plays otherwise.
        const auto fewer = started();
        EXPECT_NE(play(*fewer, input, {events.begin(), events.begin() + BlockEvents::capacity}), expected);
    }
}

// A value equal to the last one given does not reach the setter, so it
// does not undo a chord's retuning; a new one does, held within the range.
TEST(Processor, OnlyAChangedValueReachesItsSetterHeldInItsRange)
{
    const std::vector<float> input(32, 0.0f);
    const auto processor = started();
    play(*processor, input, {ProcessorEvent::control(0, t1Note, 0.0f)});
    play(*processor, input,
         {ProcessorEvent::midiMessage(0, noteOn(67, 127)), ProcessorEvent::midiMessage(1, noteOff(67))});
    EXPECT_EQ(processor->engine.taps[0].note, 7);
    play(*processor, input, {ProcessorEvent::control(0, t1Note, 0.0f)});
    EXPECT_EQ(processor->engine.taps[0].note, 7);
    play(*processor, input, {ProcessorEvent::control(0, t1Note, 99.0f), ProcessorEvent::control(3, t1Level, NAN)});
    EXPECT_EQ(processor->engine.taps[0].note, 11);
    EXPECT_EQ(processor->controls.lastValue[t1Note], 11.0f);
    // Another value beyond the range is the same value once held in it: it
    // leaves what a chord has tuned since.
    play(*processor, input,
         {ProcessorEvent::midiMessage(0, noteOn(62, 127)), ProcessorEvent::midiMessage(1, noteOff(62))});
    EXPECT_EQ(processor->engine.taps[0].note, 2);
    play(*processor, input, {ProcessorEvent::control(0, t1Note, 50.0f)});
    EXPECT_EQ(processor->engine.taps[0].note, 2);
}

TEST(Processor, TheHostTempoStandsInForTheTempoControlWhileGiven)
{
    const std::vector<float> input(32, 0.0f);
    const auto processor = started();
    play(*processor, input, {ProcessorEvent::control(0, TempoRow, 100.0f)});
    EXPECT_EQ(processor->engine.tempo, 100.0f);
    play(*processor, input, {ProcessorEvent::hostTempo(0, 500.0f)});
    EXPECT_EQ(processor->engine.tempo, ControlTable[TempoRow].maximum);
    play(*processor, input, {ProcessorEvent::control(0, TempoRow, 90.0f)});
    EXPECT_EQ(processor->engine.tempo, ControlTable[TempoRow].maximum);
    play(*processor, input, {ProcessorEvent::hostTempo(0, noHostTempo)});
    EXPECT_EQ(processor->engine.tempo, 90.0f);
    // A tempo beyond every number is none, as a NaN is: it neither stands
    // at an end of the range nor keeps the host's last.
    for (const float endless : {INFINITY, -INFINITY}) {
        play(*processor, input, {ProcessorEvent::hostTempo(0, 120.0f)});
        play(*processor, input, {ProcessorEvent::hostTempo(0, endless)});
        EXPECT_EQ(processor->engine.tempo, 90.0f) << endless;
    }
}

// One event list and the state expected at the block's end. Notes are packed to the front with -1
// in the free places, so choking 64 out of 60, 64, 67 gives 60, 67, -1, -1. resetFading tells
// whether the engine's reset countdown is still running.
struct ReportCase {
    const char* what;
    std::vector<ProcessorEvent> events;
    std::array<std::int32_t, maxChordNotes> notes;
    ChordState state;
    bool resetFading;
};

TEST(Processor, TheReportShowsTheChordAfterNotesControllersAndChokes)
{
    const auto held = [](std::uint32_t frame) {
        return std::vector<ProcessorEvent>{ProcessorEvent::midiMessage(frame, noteOn(60, 100)),
                                           ProcessorEvent::midiMessage(frame, noteOn(64, 100)),
                                           ProcessorEvent::midiMessage(frame, noteOn(67, 100))};
    };
    // Takes the list by value, so each case extends its own copy. The additions go at the end, at
    // frame 9, after the keys pressed at frame 3.
    const auto with = [](std::vector<ProcessorEvent> events, std::initializer_list<ProcessorEvent> more) {
        events.insert(events.end(), more);
        return events;
    };
    // Releasing the keys applies the chord and keeps its notes in the report, whereas choking
    // removes notes without applying them. Controller 120, MIDI's all sound off, and a choke of
    // every key (-1) also start a reset; choking the held keys singly empties the chord but starts
    // none.
    const ReportCase cases[] = {
        {"held", held(3), {60, 64, 67, -1}, ChordState::Holding, false},
        {"released",
         with(held(3), {ProcessorEvent::midiMessage(9, noteOff(60)), ProcessorEvent::midiMessage(9, noteOff(64)),
                        ProcessorEvent::midiMessage(9, noteOff(67))}),
         {60, 64, 67, -1},
         ChordState::Applied,
         false},
        {"controller 120",
         with(held(3), {ProcessorEvent::midiMessage(9, {0xB0, 120, 0})}),
         {-1, -1, -1, -1},
         ChordState::Empty,
         true},
        {"one key choked",
         with(held(3), {ProcessorEvent::choke(9, 64, -1)}),
         {60, 67, -1, -1},
         ChordState::Holding,
         false},
        {"every key choked",
         with(held(3), {ProcessorEvent::choke(9, -1, -1)}),
         {-1, -1, -1, -1},
         ChordState::Empty,
         true},
        {"every held key choked one by one",
         with(held(3),
              {ProcessorEvent::choke(9, 60, 0), ProcessorEvent::choke(9, 64, 0), ProcessorEvent::choke(9, 67, 0)}),
         {-1, -1, -1, -1},
         ChordState::Empty,
         false},
    };
    const std::vector<float> input = noise(64, 7, 0.5f);
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto processor = started();
        // Read before the events play, as the pitch target to compare with in the cases where no
        // chord is applied.
        const float pitchBefore = processor->engine.taps[1].pitch.target;
        play(*processor, input, c.events);
        // Taken once and kept, because taking a report restarts the meters.
        const ProcessorReport report = processor->takeReport();
        EXPECT_EQ(report.chordNotes, c.notes);
        EXPECT_EQ(report.chordState, c.state);
        // The events act at frame 9 of 64, so the countdown has to outlast the remaining 55 frames
        // to be seen here. A longer block could let it run out.
        EXPECT_EQ(processor->engine.resetCountdown != 0, c.resetFading);
        if (c.state != ChordState::Applied) {
            EXPECT_EQ(processor->engine.taps[1].pitch.target, pitchBefore) << "nothing retuned";
        }
        // The echo of the noise reaches the outputs' meters within the block.
        EXPECT_GT(report.activity.leftMeterDb, meterFloor);
        // The array begins at the first report port, hence the subtraction. The second note is the
        // telling one: 64 while all are held, 67 once 64 is choked, -1 when empty.
        const ReportPortValues ports = reportPortValues(report);
        EXPECT_EQ(ports[chordStatePort - firstReportPort], static_cast<float>(c.state));
        EXPECT_EQ(ports[firstChordNotePort + 1 - firstReportPort], static_cast<float>(c.notes[1]));
    }
}

TEST(Processor, TakingTheReportStartsTheMetersAgain)
{
    const auto processor = started();
    const std::vector<float> loud = noise(256, 8, 0.5f);
    play(*processor, loud, {});
    // This call is also a step of the test: it clears the loud block's peak, so the next report
    // covers just the 16 silent frames.
    EXPECT_GT(processor->takeReport().activity.leftMeterDb, -20.0f);
    // Silence, before the first echo of the noise comes round.
    play(*processor, std::vector<float>(16, 0.0f), {});
    EXPECT_EQ(processor->takeReport().activity.leftMeterDb, meterFloor);
}

} // namespace
} // namespace tessavane

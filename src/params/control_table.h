#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "params/note_division.h"
#include "params/port_facts.h"

namespace tessavane {

// Everything there is to know about a control port apart from what it does
// to the engine: where it is, what it accepts, its default, and how people
// see it. The bundle description, the README table, the plug-in window and
// the engine's start-up values all read these rows, so no fact about a
// control is written twice. No engine type is needed to read them.

// What a control's number means to a person. Percent, BeatsPerMinute and
// Octave have LV2 units; the stepped kinds do not, and show their step labels.
enum class ControlUnit { Percent, BeatsPerMinute, Octave, NoteValue, Module, PitchClass };

struct ControlSpec {
    std::uint32_t port;
    const char* symbol;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    ControlUnit unit;
    bool integer;
    std::span<const char* const> stepLabels; // empty: no named steps
    const char* meaning;                     // one sentence for people
};

inline constexpr std::array<const char*, noteDivisionCount> noteDivisionLabels = [] {
    std::array<const char*, noteDivisionCount> labels{};
    for (std::size_t i = 0; i < noteDivisionCount; ++i)
        labels[i] = NoteDivisionTable[i].label;
    return labels;
}();
inline constexpr std::span<const char* const> tapTimeLabels{noteDivisionLabels.data(), lastTapTimeRow + 1};
inline constexpr std::array<const char*, 5> moduleKindLabels{"Off", "Ladder", "Ring mod", "Comb", "Odd comb"};
inline constexpr std::array<const char*, 12> noteNameLabels{"C",  "C#", "D",  "D#", "E",  "F",
                                                            "F#", "G",  "G#", "A",  "A#", "B"};

// The controls of one tap, in port order, for taps 1 to 4. The rows stay as
// written, one field group a line, for reading side by side.
// clang-format off
#define TESSAVANE_TAP_CONTROLS(N, firstPort, level, pan)                                                    \
    ControlSpec{firstPort + 0, "t" #N "Time", "Tap " #N " time", 0.0f, 16.0f, 7.0f, ControlUnit::NoteValue,  \
                true, tapTimeLabels,                                                                        \
                "Note value from the previous tap (for tap 1, from the input) to this one; the taps add up, "  \
                "so they always fall in order."},                                                           \
    ControlSpec{firstPort + 1, "t" #N "Level", "Tap " #N " level", 0.0f, 100.0f, level, ControlUnit::Percent, \
                false, {}, "Level of the tap's echo; releasing a MIDI chord sets it from the note's velocity."}, \
    ControlSpec{firstPort + 2, "t" #N "Pan", "Tap " #N " pan", -100.0f, 100.0f, pan, ControlUnit::Percent,    \
                false, {}, "Position of the echo with equal power, from -100 (left) to 100 (right)."},          \
    ControlSpec{firstPort + 3, "t" #N "Module", "Tap " #N " module", 0.0f, 4.0f, 0.0f, ControlUnit::Module,   \
                true, moduleKindLabels,                                                                     \
                "What the echo passes through: Off, Ladder (resonant filter), Ring mod, Comb (rings at every " \
                "harmonic) or Odd comb (odd harmonics only)."},                                             \
    ControlSpec{firstPort + 4, "t" #N "Note", "Tap " #N " note", 0.0f, 11.0f, 9.0f, ControlUnit::PitchClass,  \
                true, noteNameLabels, "Pitch class the module is tuned to, 0 = C to 11 = B; MIDI chords retune it."}, \
    ControlSpec{firstPort + 5, "t" #N "Octave", "Tap " #N " octave", 0.0f, 8.0f, 3.0f, ControlUnit::Octave,   \
                true, {},                                                                                   \
                "Octave of the tuning: the module sits on MIDI note 12 x (Octave + 2) + Note, so Note 9 and "  \
                "Octave 3 are A at 440 Hz."},                                                               \
    ControlSpec{firstPort + 6, "t" #N "Mix", "Tap " #N " mix", 0.0f, 100.0f, 100.0f, ControlUnit::Percent,    \
                false, {}, "Blend of the tap's plain echo (0) and its module's output (100)."},                \
    ControlSpec{firstPort + 7, "t" #N "Amount", "Tap " #N " amount", 0.0f, 100.0f, 50.0f,                     \
                ControlUnit::Percent, false, {},                                                            \
                "Intensity of the module: the ladder's resonance, the ring modulator's wave from sine (0) to " \
                "square (100), the comb's decay from 0.1 s to 10 s."}

// Row k is port k + 3, in the order the controls are polled: `fbTime` before
// `tempo`, and a tap's Time before its Note before its Octave.
inline constexpr std::array<ControlSpec, controlCount> ControlTable{{
    {3, "input", "Input", 0.0f, 100.0f, 100.0f, ControlUnit::Percent, false, {},
     "Level of the input fed into the delay line; the dry signal is not affected."},
    {4, "fbTime", "Feedback time", 0.0f, 22.0f, 10.0f, ControlUnit::NoteValue, true, noteDivisionLabels,
     "Note value of the feedback head, which feeds the line back into itself independently of the taps."},
    {5, "feedback", "Feedback", 0.0f, 100.0f, 35.0f, ControlUnit::Percent, false, {},
     "How much of the feedback head is fed back; even 100 cannot run away."},
    {6, "mix", "Dry/wet", 0.0f, 100.0f, 50.0f, ControlUnit::Percent, false, {},
     "Dry/wet balance with equal power: 0 is the input only, 100 the echoes only."},
    {7, "tempo", "Tempo", 40.0f, 300.0f, 120.0f, ControlUnit::BeatsPerMinute, false, {},
     "Beats (quarter notes) per minute that every note value follows; hosts can drive it from their transport."},
    TESSAVANE_TAP_CONTROLS(1, 8, 80.0f, -50.0f),
    TESSAVANE_TAP_CONTROLS(2, 16, 65.0f, 50.0f),
    TESSAVANE_TAP_CONTROLS(3, 24, 50.0f, -25.0f),
    TESSAVANE_TAP_CONTROLS(4, 32, 0.0f, 25.0f),
}};

#undef TESSAVANE_TAP_CONTROLS
// clang-format on

// The rows of the controls that act on the whole delay, the row of the
// first control of tap `tap` (0..3) and the offsets within a tap's eight rows.
enum GlobalControl : std::size_t { InputRow, FbTimeRow, FeedbackRow, MixRow, TempoRow };
inline constexpr std::size_t firstTapRow = 5;
inline constexpr std::size_t controlsPerTap = 8;
enum TapControl : std::size_t { TapTime, TapLevel, TapPan, TapModule, TapNote, TapOctave, TapMix, TapAmount };

constexpr std::size_t tapControlRow(std::size_t tap, TapControl control)
{
    return firstTapRow + tap * controlsPerTap + control;
}

// The controls that are gains: shown in decibels beside their percentage,
// and typed in decibels too.
constexpr bool isGainControl(std::size_t row)
{
    return row == InputRow || row == FeedbackRow ||
           (row >= firstTapRow && row < controlCount && (row - firstTapRow) % controlsPerTap == TapLevel);
}

// A value held within its row's range. NaN passes through: the integer law
// gives it the first step, and the ports never deliver it.
constexpr float clampToRow(std::size_t row, float value)
{
    const ControlSpec& control = ControlTable[row];
    return value < control.minimum ? control.minimum : (value > control.maximum ? control.maximum : value);
}

// The greatest step of an integer row.
constexpr std::uint64_t lastStepOf(std::size_t row)
{
    return static_cast<std::uint64_t>(ControlTable[row].maximum);
}

// The step counts the rows declare are the tables they index.
static_assert(lastStepOf(FbTimeRow) == lastFeedbackTimeRow);
static_assert(ControlTable[FbTimeRow].stepLabels.size() == noteDivisionCount);
static_assert(lastStepOf(tapControlRow(0, TapTime)) == lastTapTimeRow);
static_assert(ControlTable[tapControlRow(0, TapTime)].stepLabels.size() == lastTapTimeRow + 1);
static_assert(lastStepOf(tapControlRow(0, TapNote)) + 1 == noteNameLabels.size());
static_assert(lastStepOf(tapControlRow(0, TapModule)) + 1 == moduleKindLabels.size());
static_assert(ControlTable.back().port + 1 == midiPort, "the MIDI input follows the last control");

} // namespace tessavane

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "params/control_table.h"
#include "params/port_facts.h"

namespace tessavane {

// The ports after the MIDI input: the bypass switch and what the plug-in
// reports of what it plays. Like ControlTable, these rows are the one place
// their facts are written; the bundle description and the README table read
// them, and the plug-in finds its ports by them.

inline constexpr std::uint32_t firstChordNotePort = 42;
inline constexpr std::uint32_t chordStatePort = 46;
inline constexpr std::uint32_t leftMeterPort = 59;
inline constexpr std::uint32_t rightMeterPort = 60;

enum class PortDirection { Input, Output };
// MidiNote, Percent and Decibel have LV2 units; Plain ports show their
// number or their step labels. (No enumerator here is called None: the
// window reads these facts beside Xlib, which takes that name for a macro.)
enum class StatusUnit { Plain, MidiNote, Percent, Decibel };

struct StatusPortSpec {
    std::uint32_t port;
    const char* symbol;
    const char* name;
    PortDirection direction;
    float minimum;
    float maximum;
    float defaultValue;
    StatusUnit unit;
    bool integer;
    std::span<const char* const> stepLabels; // empty: no named steps
    const char* group;                       // the URI fragment of the port group
    const char* meaning;                     // one sentence for people
};

// What the chord shows, the chord-state port's value: nothing, notes held and
// not yet applied, or a chord whose release has retuned the taps. (Empty
// rather than None: Xlib takes that name for a macro.)
enum class ChordState : std::uint8_t { Empty, Holding, Applied };
inline constexpr std::array<const char*, 3> chordStateLabels{"None", "Holding", "Applied"};
static_assert(chordStateLabels.size() == static_cast<std::size_t>(ChordState::Applied) + 1,
              "a label for every chord state");
inline constexpr std::size_t chordNoteCount = chordStatePort - firstChordNotePort;
// A chord-note port's lowest value means no note; it carries this label so
// that generic host views read it as such rather than as a note number.
inline constexpr const char* noChordNoteLabel = "None";

// The meters' range in dBFS: silence and anything below reads the floor.
inline constexpr float meterFloor = -90.0f;
inline constexpr float meterCeiling = 24.0f;

// The three reports of one tap, after the ports of the taps before it.
// clang-format off
#define TESSAVANE_TAP_REPORTS(N, firstPort)                                                                   \
    StatusPortSpec{firstPort + 0, "t" #N "PlayedPitch", "Tap " #N " played pitch", PortDirection::Output,    \
                   24.0f, 131.0f, 69.0f, StatusUnit::MidiNote, false, {}, "tap" #N,                          \
                   "MIDI note the tap's module is tuned to right now, after chords and ports, following the "   \
                   "glide; 12 x (Octave + 2) + Note until MIDI retunes the tap."},                           \
    StatusPortSpec{firstPort + 1, "t" #N "PlayedLevel", "Tap " #N " played level", PortDirection::Output,    \
                   0.0f, 100.0f, ControlTable[tapControlRow(N - 1, TapLevel)].defaultValue, StatusUnit::Percent, \
                   false, {}, "tap" #N,                                                                      \
                   "Level of the tap right now, following the glide; the Level port until MIDI changes it."}, \
    StatusPortSpec{firstPort + 2, "t" #N "Meter", "Tap " #N " meter", PortDirection::Output, meterFloor,     \
                   meterCeiling, meterFloor, StatusUnit::Decibel, false, {}, "tap" #N,                       \
                   "Peak of the tap's echo (after its module, mix and level, before the pan) over the last "    \
                   "run, in dBFS; -90 is silence or below."}

// Row k is port k + 41.
inline constexpr std::array<StatusPortSpec, statusPortCount> StatusPortTable{{
    {41, "enabled", "Enabled", PortDirection::Input, 0.0f, 1.0f, 1.0f, StatusUnit::Plain, true, {}, "global",
     "Off bypasses with trails: the output fades to the dry input at unity while the line takes no new input and "
     "its echoes ring out through the taps; on fades the input back in."},
    {42, "chordNote1", "Chord note 1", PortDirection::Output, -1.0f, 127.0f, -1.0f, StatusUnit::MidiNote, true, {},
     "global", "MIDI note number of the chord's first note, in the order pressed; -1 when there is none."},
    {43, "chordNote2", "Chord note 2", PortDirection::Output, -1.0f, 127.0f, -1.0f, StatusUnit::MidiNote, true, {},
     "global", "MIDI note number of the chord's second note, in the order pressed; -1 when there is none."},
    {44, "chordNote3", "Chord note 3", PortDirection::Output, -1.0f, 127.0f, -1.0f, StatusUnit::MidiNote, true, {},
     "global", "MIDI note number of the chord's third note, in the order pressed; -1 when there is none."},
    {45, "chordNote4", "Chord note 4", PortDirection::Output, -1.0f, 127.0f, -1.0f, StatusUnit::MidiNote, true, {},
     "global", "MIDI note number of the chord's fourth note, in the order pressed; -1 when there is none."},
    {46, "chordState", "Chord state", PortDirection::Output, 0.0f, 2.0f, 0.0f, StatusUnit::Plain, true,
     chordStateLabels, "global",
     "None: no chord; Holding: notes captured, none released yet; Applied: a release has retuned the taps, and "
     "the notes stay shown until the next chord or controller 120."},
    TESSAVANE_TAP_REPORTS(1, 47),
    TESSAVANE_TAP_REPORTS(2, 50),
    TESSAVANE_TAP_REPORTS(3, 53),
    TESSAVANE_TAP_REPORTS(4, 56),
    {59, "meterLeft", "Left meter", PortDirection::Output, meterFloor, meterCeiling, meterFloor, StatusUnit::Decibel,
     false, {}, "global", "Peak of the left output over the last run, in dBFS; -90 is silence or below."},
    {60, "meterRight", "Right meter", PortDirection::Output, meterFloor, meterCeiling, meterFloor,
     StatusUnit::Decibel, false, {}, "global",
     "Peak of the right output over the last run, in dBFS; -90 is silence or below."},
}};

#undef TESSAVANE_TAP_REPORTS
// clang-format on

static_assert(
    [] {
        for (std::size_t row = 0; row < statusPortCount; ++row)
            if (StatusPortTable[row].port != enabledPort + row)
                return false;
        return true;
    }(),
    "row k of StatusPortTable is port k + 41");

// The first report of tap `tap` (0..3) and the offsets within its three.
inline constexpr std::uint32_t firstTapReportPort = 47;
inline constexpr std::size_t reportsPerTap = 3;
enum TapReport : std::size_t { PlayedPitch, PlayedLevel, TapMeter };
inline constexpr std::size_t reportedTapCount = (leftMeterPort - firstTapReportPort) / reportsPerTap;

constexpr std::uint32_t tapReportPort(std::size_t tap, TapReport report)
{
    return firstTapReportPort + static_cast<std::uint32_t>(tap * reportsPerTap + report);
}

} // namespace tessavane

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "params/status_ports.h"
#include "words/control_values.h"

namespace tessavane::ui {

// What the plug-in reports through its control outputs about what plays: the
// chord it holds or applied, and for each tap the pitch and level in force
// (after chords and glides) and the peak of its output. Until the plug-in
// reports a tap's pitch or level the window takes the port's. The ports and
// the chord's states are the plug-in's own (params/status_ports.h).

// A value the plug-in reports, and the one it reported before: a value
// that closes in on its port's is gliding there after a change of the port,
// not set by MIDI.
struct Followed {
    std::optional<float> now;
    std::optional<float> before;
};

struct TapReport {
    Followed playedPitch; // a MIDI note, between two while it glides
    Followed playedLevel; // percent
    float meterDecibels = meterFloor;
};

// Where the tempo the plug-in follows comes from: its Tempo control, or a
// host's transport that stands in for the control while it gives a tempo
// (the CLAP build's; an LV2 host drives the Tempo port itself).
enum class TempoSource { Control, Host };

struct ReportedValues {
    std::array<int, chordNoteCount> chordNotes{-1, -1, -1, -1};
    ChordState chordState = ChordState::Empty;
    std::array<TapReport, reportedTapCount> taps{};
    TempoSource tempoSource = TempoSource::Control;
};

// Whether control `row` shows the host's tempo rather than its own value:
// the Tempo control, while the host's transport gives a tempo.
inline bool showsHostTempo(const ReportedValues& reported, std::size_t row)
{
    return row == TempoRow && reported.tempoSource == TempoSource::Host;
}

// Keeps a value from one of the output ports. False when the port is none of
// them, the value is not a number, or it changes nothing the window shows
// (meters are kept to the whole decibel, so a steady tone redraws nothing).
bool storeReported(ReportedValues& reported, std::uint32_t port, float value);

// The level a tap plays at: the reported one, else its port's.
float playedLevel(std::size_t tap, const ControlValues& values, const ReportedValues& reported);

// The note a tap plays, when it is not the one its Note and Octave ports set
// and not on its way there.
std::optional<int> playedNoteIfRetuned(std::size_t tap, const ControlValues& values, const ReportedValues& reported);

// The level a tap plays at, when it differs from its port's by a shown step
// and is not on its way there.
std::optional<float> playedLevelIfChanged(std::size_t tap, const ControlValues& values, const ReportedValues& reported);

// "holding C4 E4 G4" while a chord is held, "chord C4 E4 G4" once released,
// empty with no chord.
std::string chordText(const ReportedValues& reported);

// How lit a tap's activity shows, 0 (silent, or below -60 dBFS) to 1 (0 dBFS
// and above), even in decibels.
double activity(float meterDecibels);

} // namespace tessavane::ui

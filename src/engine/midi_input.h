#pragma once

#include <cstdint>

#include "engine/chord_capture.h"
#include "engine/tap_delay_engine.h"

namespace tessavane {

// The MIDI channel messages the engine answers, by their status nibble.
enum class MidiStatus : std::uint8_t {
    NoteOff = 0x80,
    NoteOn = 0x90,
    ControlChange = 0xB0,
};

// Controller numbers: 16..31 are four per tap (Mix, Amount, Time, Pan, tap
// 1 first); 120 is All Sound Off.
inline constexpr std::uint8_t firstTapController = 16;
inline constexpr std::uint8_t lastTapController = 31;
inline constexpr std::uint8_t allSoundOffController = 120;

// One three-byte MIDI channel message (note on/off into the chord, CC 16-31
// tap controllers through the same setters as the ports, CC 120 all sound
// off); anything else is ignored.
void applyMidiMessage(TapDelayEngine& engine, ChordCapture& chord, const std::uint8_t message[3]);

// A released chord note: the tap's Note, Octave and Level, and on the
// chord's first release the taps it does not reach silenced.
void applyChordChange(TapDelayEngine& engine, const ChordChange& change);

} // namespace tessavane

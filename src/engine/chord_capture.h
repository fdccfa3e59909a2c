#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "params/status_ports.h"

namespace tessavane {

inline constexpr std::size_t maxChordNotes = 4;
static_assert(maxChordNotes == chordNoteCount, "every note of the chord has its report port");

// One captured MIDI note of the chord.
struct NoteSlot {
    std::uint8_t channel = 0;
    std::uint8_t noteNumber = 0;
    std::uint8_t velocity = 0;
    bool held = false;
};

// What releasing one note of a chord does to the taps: the tap whose number
// is the note's place in the chord takes its pitch and a level from its
// velocity, and on the first release of a chord the taps it does not reach
// fall silent.
struct ChordChange {
    std::size_t tap;
    std::int32_t noteNumber;       // folded into 24..127, the Octave control's range
    float levelPercent;            // the Level control's value the velocity gives
    bool silenceUnreached;         // only on the chord's first release
    std::size_t firstUnreachedTap; // the taps from this one on
};

// The chord being played: notes join it when pressed and act when released,
// so a chord retunes the taps as one. It knows nothing of the taps
// themselves; the engine applies what a release returns.
struct ChordCapture {
    std::array<NoteSlot, maxChordNotes> noteSlots{};
    std::uint64_t capturedCount = 0;
    std::uint64_t heldCount = 0;
    bool chordApplied = false;
    // What is shown of the chord: its notes stay shown, Applied, after the
    // last release, until the next chord starts or the chord is emptied.
    std::uint64_t shownCount = 0;
    ChordState state = ChordState::Empty;

    // A note-on only joins the chord, up to maxChordNotes notes.
    void captureNote(std::uint8_t channel, std::uint8_t noteNumber, std::uint8_t velocity);
    // Nothing when the note is not held in the chord. The chord empties when
    // its last held note is released.
    std::optional<ChordChange> releaseNote(std::uint8_t channel, std::uint8_t noteNumber);
    // Forgets the chord and what is shown of it.
    void emptyChord();
    // Takes the held notes on `key` and `channel` (-1: any) out of the chord
    // as if never pressed, so nothing is retuned by them; the notes after
    // them move down a place. A chord left with no held note ends as a
    // release would, shown if it was applied and forgotten if not.
    void chokeNotes(std::int16_t key, std::int16_t channel);

    // The MIDI note number of the chord's `place`-th note (order pressed),
    // or -1 when it has none.
    std::int32_t shownNote(std::size_t place) const { return place < shownCount ? noteSlots[place].noteNumber : -1; }

private:
    void endChord();
};

} // namespace tessavane

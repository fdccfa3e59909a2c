#include "engine/chord_capture.h"

#include "params/control_laws.h"

namespace tessavane {

void ChordCapture::captureNote(std::uint8_t channel, std::uint8_t noteNumber, std::uint8_t velocity)
{
    if (capturedCount == maxChordNotes)
        return;
    noteSlots[capturedCount] = NoteSlot{channel, noteNumber, velocity, true};
    ++capturedCount;
    ++heldCount;
    shownCount = capturedCount;
    state = chordApplied ? ChordState::Applied : ChordState::Holding;
}

std::optional<ChordChange> ChordCapture::releaseNote(std::uint8_t channel, std::uint8_t noteNumber)
{
    std::size_t slot = 0;
    while (slot < capturedCount &&
           !(noteSlots[slot].held && noteSlots[slot].channel == channel && noteSlots[slot].noteNumber == noteNumber))
        ++slot;
    if (slot == capturedCount)
        return std::nullopt;
    noteSlots[slot].held = false;

    const ChordChange change{slot, foldIntoOctaveRange(noteNumber), sevenBitPercent(noteSlots[slot].velocity),
                             !chordApplied, capturedCount};
    chordApplied = true;
    state = ChordState::Applied;
    if (--heldCount == 0)
        endChord();
    return change;
}

void ChordCapture::emptyChord()
{
    endChord();
    shownCount = 0;
    state = ChordState::Empty;
}

void ChordCapture::chokeNotes(std::int16_t key, std::int16_t channel)
{
    const auto choked = [key, channel](const NoteSlot& slot) {
        return slot.held && (key < 0 || slot.noteNumber == key) && (channel < 0 || slot.channel == channel);
    };
    std::uint64_t kept = 0;
    for (std::uint64_t slot = 0; slot < capturedCount; ++slot) {
        if (choked(noteSlots[slot])) {
            --heldCount;
            continue;
        }
        noteSlots[kept++] = noteSlots[slot];
    }
    if (kept == capturedCount)
        return;
    capturedCount = kept;
    shownCount = kept;
    if (heldCount != 0)
        return;
    if (chordApplied)
        endChord();
    else
        emptyChord();
}

void ChordCapture::endChord()
{
    capturedCount = 0;
    heldCount = 0;
    chordApplied = false;
}

} // namespace tessavane

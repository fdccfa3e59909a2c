/*
 * Turns three-byte MIDI messages into calls on the engine's setters and the chord capture. A
 * note-on only goes into the chord; a tap's note, octave and level change when a release makes the
 * chord hand back a change. Tap controllers take effect at once. Nothing is stored here: all state
 * lives in the engine and chord passed in.
 */
#include "engine/midi_input.h"

#include <optional>

#include "params/control_laws.h"

namespace tessavane {

namespace {

constexpr std::uint32_t controllersPerTap = 4;

// The order matters: the remainder of a controller's offset within its group of four is compared
// with these values.
enum TapController : std::uint32_t { MixController, AmountController, TimeController, PanController };

// 0..127 onto the Time control's rows 0..16, seven or eight values a row.
float timeStepOf(std::uint8_t value)
{
    // 127 gives 2159 >> 7 = 16, so the top value cannot step past the last row.
    return static_cast<float>((static_cast<std::uint64_t>(value) * 17) >> 7);
}

// Two slopes, so that 0, 64 and 127 land on -100, 0 and 100.
float panPercentOf(std::uint8_t value)
{
    const std::int32_t offset = static_cast<std::int32_t>(value) - 64;
    return static_cast<float>(offset) * (value >= 64 ? 1.5873016f : 1.5625f);
}

// Controllers act on the engine's setters directly, not through the control
// ports, so a port that has not moved does not undo them.
void applyTapController(TapDelayEngine& engine, std::size_t tap, std::uint32_t controller, std::uint8_t value)
{
    switch (controller) {
    case MixController:
        engine.setTapMix(tap, sevenBitPercent(value));
        break;
    case AmountController:
        engine.setTapAmount(tap, sevenBitPercent(value));
        break;
    case TimeController:
        engine.setTapTime(tap, timeStepOf(value));
        break;
    case PanController:
        engine.setTapPan(tap, panPercentOf(value));
        break;
    default:
        break;
    }
}

void releaseNote(TapDelayEngine& engine, ChordCapture& chord, std::uint8_t channel, std::uint8_t noteNumber)
{
    // An empty result leaves the engine untouched.
    if (const std::optional<ChordChange> change = chord.releaseNote(channel, noteNumber))
        applyChordChange(engine, *change);
}

} // namespace

void applyChordChange(TapDelayEngine& engine, const ChordChange& change)
{
    engine.setTapNote(change.tap, static_cast<float>(noteControlOf(change.noteNumber)));
    engine.setTapOctave(change.tap, static_cast<float>(octaveControlOf(change.noteNumber)));
    engine.setTapLevel(change.tap, change.levelPercent);
    // Only the level drops to 0; with firstUnreachedTap at 2, the taps from index 2 up keep their
    // note and octave.
    if (change.silenceUnreached)
        for (std::size_t silent = change.firstUnreachedTap; silent < tapCount; ++silent)
            engine.setTapLevel(silent, 0.0f);
}

void applyMidiMessage(TapDelayEngine& engine, ChordCapture& chord, const std::uint8_t message[3])
{
    // 0x93 splits into NoteOn and channel 3. Masking the data bytes keeps them in 0..127, the
    // range the conversions above rely on.
    const auto status = static_cast<MidiStatus>(message[0] & 0xF0);
    const std::uint8_t channel = message[0] & 0x0F;
    const std::uint8_t d1 = message[1] & 0x7F;
    const std::uint8_t d2 = message[2] & 0x7F;
    switch (status) {
    case MidiStatus::NoteOn:
        // A note-on of velocity 0 is a note-off.
        if (d2 > 0)
            chord.captureNote(channel, d1, d2);
        else
            releaseNote(engine, chord, channel, d1);
        break;
    case MidiStatus::NoteOff:
        releaseNote(engine, chord, channel, d1);
        break;
    case MidiStatus::ControlChange:
        // The controller's value is ignored, so even 0 triggers this.
        if (d1 == allSoundOffController) {
            chord.emptyChord();
            engine.startResetFade();
        } else if (d1 >= firstTapController && d1 <= lastTapController) {
            // Controller 22 gives n = 6: tap index 1, controller 2, its Time.
            const std::uint32_t n = d1 - firstTapController;
            applyTapController(engine, n / controllersPerTap, n % controllersPerTap, d2);
        }
        break;
    default:
        break;
    }
}

} // namespace tessavane

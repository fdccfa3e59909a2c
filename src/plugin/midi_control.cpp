#include "engine/tap_delay_plugin.h"
#include "params/control_laws.h"

namespace tessavane {

namespace {

constexpr std::uint8_t noteOn = 0x90;
constexpr std::uint8_t noteOff = 0x80;
constexpr std::uint8_t controlChange = 0xB0;
constexpr std::uint8_t allSoundOff = 120;
constexpr std::uint8_t firstTapController = 16;
constexpr std::uint8_t lastTapController = 31;
constexpr std::uint32_t settingsPerTap = 4;

enum TapControllerSetting : std::uint32_t { MixSetting, AmountSetting, TimeSetting, PanSetting };

// A 7-bit value as a percentage, 127 giving exactly 100 %.
float sevenBitUnit(std::uint8_t value)
{
    return percentToUnit(static_cast<float>(value) * 0.78740156f);
}

} // namespace

void TapDelayPlugin::handleMidiMessage(const std::uint8_t message[3])
{
    const std::uint8_t status = message[0] & 0xF0;
    const std::uint8_t channel = message[0] & 0x0F;
    const std::uint8_t d1 = message[1] & 0x7F;
    const std::uint8_t d2 = message[2] & 0x7F;
    switch (status) {
    case noteOn:
        if (d2 > 0)
            captureNote(channel, d1, d2);
        else
            releaseNote(channel, d1);
        break;
    case noteOff:
        releaseNote(channel, d1);
        break;
    case controlChange:
        if (d1 == allSoundOff) {
            emptyChord();
            // A fade already running is not restarted.
            if (resetCountdown == 0)
                resetCountdown = resetFadeLength;
        } else if (d1 >= firstTapController && d1 <= lastTapController) {
            const std::uint32_t n = d1 - firstTapController;
            applyTapController(n / settingsPerTap, n % settingsPerTap, d2);
        }
        break;
    default:
        break;
    }
}

// A note-on only joins the chord; the taps change when notes are released.
void TapDelayPlugin::captureNote(std::uint8_t channel, std::uint8_t noteNumber, std::uint8_t velocity)
{
    if (capturedCount == maxChordNotes)
        return;
    noteSlots[capturedCount] = NoteSlot{channel, noteNumber, velocity, true};
    ++capturedCount;
    ++heldCount;
}

// The tap whose number is the note's place in the chord takes its pitch and
// a level from its velocity. The first release of a chord silences the taps
// the chord does not reach.
void TapDelayPlugin::releaseNote(std::uint8_t channel, std::uint8_t noteNumber)
{
    std::size_t slot = 0;
    while (slot < capturedCount &&
           !(noteSlots[slot].held && noteSlots[slot].channel == channel && noteSlots[slot].noteNumber == noteNumber))
        ++slot;
    if (slot == capturedCount)
        return;
    noteSlots[slot].held = false;

    // Fold into the Octave control's range (24 and up), keeping the pitch class.
    std::int32_t k = noteNumber;
    if (k < 12)
        k += 24;
    else if (k < 24)
        k += 12;
    TapChannel& tap = taps[slot];
    tap.note = k % 12;
    tap.octave = k / 12 - 1;
    tap.pitch.target = static_cast<float>(k);
    tap.level.target = sevenBitUnit(noteSlots[slot].velocity);

    if (!chordApplied) {
        chordApplied = true;
        for (std::size_t j = capturedCount; j < tapCount; ++j)
            taps[j].level.target = 0.0f;
    }
    if (--heldCount == 0)
        emptyChord();
}

void TapDelayPlugin::emptyChord()
{
    capturedCount = 0;
    heldCount = 0;
    chordApplied = false;
}

// Controllers act on the engine directly, not through the control ports, so
// a port that has not moved does not undo them.
void TapDelayPlugin::applyTapController(std::size_t tap, std::uint32_t setting, std::uint8_t value)
{
    TapChannel& t = taps[tap];
    switch (setting) {
    case MixSetting:
        t.mix.target = sevenBitUnit(value);
        break;
    case AmountSetting:
        t.amount.target = sevenBitUnit(value);
        break;
    case TimeSetting:
        // 0..127 onto rows 0..16, seven or eight values a row.
        t.timeIndex = (static_cast<std::uint64_t>(value) * 17) >> 7;
        updateTapHeads(tap + 1);
        break;
    case PanSetting: {
        const std::int32_t offset = static_cast<std::int32_t>(value) - 64;
        // Two slopes, so that 0, 64 and 127 land on -100, 0 and 100.
        const float position = static_cast<float>(offset) * (value >= 64 ? 1.5873016f : 1.5625f);
        applyTapPan(tap, position);
        break;
    }
    default:
        break;
    }
}

} // namespace tessavane

/*
 * Handles one MIDI message at a time, sending notes to the chord and controllers straight to a
 * tap's settings in the engine. A note's release may complete a chord change, which is then passed
 * on to the engine. All Sound Off drops the chord and starts the engine's reset fade, and other
 * messages change nothing.
 */
#include <optional>

#include "params/control_laws.h"
#include "plugin/tap_delay_plugin.h"

namespace tessavane {

namespace {

constexpr std::uint8_t noteOn = 0x90;
constexpr std::uint8_t noteOff = 0x80;
constexpr std::uint8_t controlChange = 0xB0;
constexpr std::uint8_t allSoundOff = 120;
constexpr std::uint8_t firstTapController = 16;
constexpr std::uint8_t lastTapController = 31;
constexpr std::uint32_t settingsPerTap = 4;

// The order is that of the controllers within a tap's group of four: 16 is the first tap's mix, 17
// its amount, 18 its time and 19 its pan.
enum TapControllerSetting : std::uint32_t { MixSetting, AmountSetting, TimeSetting, PanSetting };

} // namespace

void TapDelayPlugin::releaseNote(std::uint8_t channel, std::uint8_t noteNumber)
{
    // The engine is touched only when the release yields a change; otherwise the chord just keeps
    // its own record.
    if (const std::optional<ChordChange> change = chord.releaseNote(channel, noteNumber))
        engine.applyChordChange(*change);
}

void TapDelayPlugin::handleMidiMessage(const std::uint8_t message[3])
{
    // Status 0x93 splits into note-on and channel 3. The data bytes are cut to seven bits, so
    // later code sees 0 to 127 whatever arrives.
    const std::uint8_t status = message[0] & 0xF0;
    const std::uint8_t channel = message[0] & 0x0F;
    const std::uint8_t d1 = message[1] & 0x7F;
    const std::uint8_t d2 = message[2] & 0x7F;
    switch (status) {
    case noteOn:
        // A note-on with velocity 0 is a release in MIDI, so it takes the note-off path.
        if (d2 > 0)
            chord.captureNote(channel, d1, d2);
        else
            releaseNote(channel, d1);
        break;
    case noteOff:
        releaseNote(channel, d1);
        break;
    case controlChange:
        if (d1 == allSoundOff) {
            chord.emptyChord();
            engine.startResetFade();
        } else if (d1 >= firstTapController && d1 <= lastTapController) {
            // Controller 22 gives n = 6, hence tap 1 and setting 2, its time.
            const std::uint32_t n = d1 - firstTapController;
            applyTapController(n / settingsPerTap, n % settingsPerTap, d2);
        }
        break;
    default:
        break;
    }
}

// Controllers act on the engine directly, not through the control ports, so
// a port that has not moved does not undo them.
void TapDelayPlugin::applyTapController(std::size_t tap, std::uint32_t setting, std::uint8_t value)
{
    TapChannel& channel = engine.taps[tap];
    switch (setting) {
    case MixSetting:
        channel.mix.target = sevenBitUnit(value);
        break;
    case AmountSetting:
        channel.amount.target = sevenBitUnit(value);
        break;
    case TimeSetting:
        // 0..127 onto rows 0..16, seven or eight values a row.
        channel.timeIndex = (static_cast<std::uint64_t>(value) * 17) >> 7;
        engine.updateTapHeads(tap + 1);
        break;
    case PanSetting: {
        const std::int32_t offset = static_cast<std::int32_t>(value) - 64;
        // Two slopes, so that 0, 64 and 127 land on -100, 0 and 100.
        const float position = static_cast<float>(offset) * (value >= 64 ? 1.5873016f : 1.5625f);
        engine.applyTapPan(tap, position);
        break;
    }
    default:
        break;
    }
}

} // namespace tessavane

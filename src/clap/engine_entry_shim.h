#pragma once

// Stand-in for the engine's two entry points while they are still reached
// through the LV2 instance: the control input and the MIDI input every host
// boundary uses. It goes as soon as the engine layer declares them itself;
// nothing else in this folder knows how they are routed today.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/chord_capture.h"
#include "engine/tap_delay_engine.h"
#include "params/control_laws.h"
#include "params/parameter_table.h"

namespace tessavane {

// The one way a control value enters the engine: NaN is ignored, anything
// else clamped once to the row's range and handed to the row's setter.
inline void applyControl(TapDelayEngine& engine, std::size_t row, float value)
{
    if (row >= controlCount || std::isnan(value))
        return;
    const ParameterSpec& parameter = ParameterTable[row];
    if (value < parameter.minimum)
        value = parameter.minimum;
    else if (value > parameter.maximum)
        value = parameter.maximum;
    (engine.*parameter.setter)(value);
}

namespace entry_shim {

inline void releaseNote(TapDelayEngine& engine, ChordCapture& chord, std::uint8_t channel, std::uint8_t noteNumber)
{
    if (const std::optional<ChordChange> change = chord.releaseNote(channel, noteNumber))
        engine.applyChordChange(*change);
}

// Controllers 16 to 31: Mix, Amount, Time and Pan of taps 1 to 4, set on the
// engine directly as the LV2 instance does today.
inline void applyTapController(TapDelayEngine& engine, std::uint8_t controller, std::uint8_t value)
{
    const std::uint32_t n = controller - 16u;
    const std::size_t tap = n / 4;
    TapChannel& channel = engine.taps[tap];
    switch (n % 4) {
    case 0:
        channel.mix.target = sevenBitUnit(value);
        break;
    case 1:
        channel.amount.target = sevenBitUnit(value);
        break;
    case 2:
        channel.timeIndex = (static_cast<std::uint64_t>(value) * 17) >> 7;
        engine.updateTapHeads(tap + 1);
        break;
    default: {
        const std::int32_t offset = static_cast<std::int32_t>(value) - 64;
        engine.applyTapPan(tap, static_cast<float>(offset) * (value >= 64 ? 1.5873016f : 1.5625f));
        break;
    }
    }
}

} // namespace entry_shim

// One three-byte MIDI channel message: notes into the chord, controllers
// 16 to 31 to the taps, controller 120 all sound off; anything else ignored.
inline void applyMidiMessage(TapDelayEngine& engine, ChordCapture& chord, const std::uint8_t message[3])
{
    const std::uint8_t status = message[0] & 0xF0;
    const std::uint8_t channel = message[0] & 0x0F;
    const std::uint8_t d1 = message[1] & 0x7F;
    const std::uint8_t d2 = message[2] & 0x7F;
    if (status == 0x90 && d2 > 0)
        chord.captureNote(channel, d1, d2);
    else if (status == 0x90 || status == 0x80)
        entry_shim::releaseNote(engine, chord, channel, d1);
    else if (status == 0xB0 && d1 == 120) {
        chord.emptyChord();
        engine.startResetFade();
    } else if (status == 0xB0 && d1 >= 16 && d1 <= 31)
        entry_shim::applyTapController(engine, d1, d2);
}

} // namespace tessavane

#include "engine/tap_delay_engine.h"
#include "params/control_laws.h"
#include "params/control_table.h"

namespace tessavane {

namespace {

// The row of ControlTable a tap setter reads its range from.
constexpr std::size_t rowOf(std::size_t tap, TapControl control)
{
    return tapControlRow(tap, control);
}

// An integer control's step: NaN and anything below the row give the first
// step, anything above it the last.
std::uint64_t stepOf(std::size_t row, float value)
{
    return controlIndex(value, lastStepOf(row));
}

} // namespace

static_assert(static_cast<std::int32_t>(lastStepOf(tapControlRow(0, TapModule))) + 1 == moduleKindCount,
              "the Module control has one step per module kind");

// A tap's delay is the sum of the note values of the taps before it and its
// own, so moving one tap moves every later tap with it.
void TapDelayEngine::setTapTime(std::size_t tap, float value)
{
    taps[tap].timeIndex = stepOf(rowOf(tap, TapTime), value);
    updateTapHeads(tap);
}

void TapDelayEngine::setTapLevel(std::size_t tap, float value)
{
    taps[tap].level.target = percentToUnit(clampToRow(rowOf(tap, TapLevel), value));
}

// Equal-power pan. Beyond either end the position is that end: hard left
// is (1, 0), hard right the law's own value at +1.
void TapDelayEngine::setTapPan(std::size_t tap, float value)
{
    TapChannel& channel = taps[tap];
    channel.pan = percentToUnit(clampToRow(rowOf(tap, TapPan), value));
    const GainPair gains = equalPowerPan(channel.pan);
    channel.panLeft.target = gains.first;
    channel.panRight.target = gains.second;
}

void TapDelayEngine::setTapModule(std::size_t tap, float value)
{
    TapChannel& channel = taps[tap];
    const auto kind = static_cast<ModuleKind>(stepOf(rowOf(tap, TapModule), value));
    if (kind == channel.module)
        return;
    // The kind being left keeps running, from full weight down, while the
    // new one fades in from a clean state.
    channel.previousModule = channel.module;
    channel.module = kind;
    channel.moduleFadeCounter = moduleFadeLength;
    channel.modules.clear(kind);
    updateModuleCoefficients(tap);
}

void TapDelayEngine::setTapNote(std::size_t tap, float value)
{
    TapChannel& channel = taps[tap];
    channel.note = static_cast<std::int32_t>(stepOf(rowOf(tap, TapNote), value));
    channel.pitch.target = static_cast<float>(midiNoteOf(channel.octave, channel.note));
}

void TapDelayEngine::setTapOctave(std::size_t tap, float value)
{
    TapChannel& channel = taps[tap];
    channel.octave = static_cast<std::int32_t>(stepOf(rowOf(tap, TapOctave), value));
    channel.pitch.target = static_cast<float>(midiNoteOf(channel.octave, channel.note));
}

void TapDelayEngine::setTapMix(std::size_t tap, float value)
{
    taps[tap].mix.target = percentToUnit(clampToRow(rowOf(tap, TapMix), value));
}

void TapDelayEngine::setTapAmount(std::size_t tap, float value)
{
    taps[tap].amount.target = percentToUnit(clampToRow(rowOf(tap, TapAmount), value));
}

} // namespace tessavane

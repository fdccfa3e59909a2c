#include "engine/note_division.h"
#include "engine/tap_delay_engine.h"
#include "params/control_laws.h"

namespace tessavane {

namespace {

constexpr std::uint64_t lastNote = 11;
constexpr std::uint64_t lastOctave = 8;

} // namespace

// A tap's delay is the sum of the note values of the taps before it and its
// own, so moving one tap moves every later tap with it.
void TapDelayEngine::applyTapTime(std::size_t tap, float value)
{
    taps[tap].timeIndex = controlIndex(value, lastTapTimeRow);
    if (!delayLine)
        return;
    updateTapHeads(tap + 1);
}

void TapDelayEngine::applyTapLevel(std::size_t tap, float value)
{
    taps[tap].level.target = percentToUnit(value);
}

// Equal-power pan. Beyond either end the position is that end: hard left
// is (1, 0), hard right the law's own value at +1.
void TapDelayEngine::applyTapPan(std::size_t tap, float value)
{
    TapChannel& channel = taps[tap];
    channel.pan = value < -100.0f ? -1.0f : (value > 100.0f ? 1.0f : value * 0.01f);
    const GainPair gains = equalPowerPan(channel.pan);
    channel.panLeft.target = gains.first;
    channel.panRight.target = gains.second;
}

void TapDelayEngine::applyTapModule(std::size_t tap, float value)
{
    TapChannel& channel = taps[tap];
    const auto kind = static_cast<ModuleKind>(controlIndex(value, moduleKindCount - 1));
    if (kind == channel.module)
        return;
    // The kind being left keeps running, from full weight down, while the
    // new one fades in from a clean state.
    channel.previousModule = channel.module;
    channel.module = kind;
    channel.moduleFadeCounter = moduleFadeLength;
    clearModuleState(tap, kind);
    updateModuleCoefficients(tap);
}

void TapDelayEngine::applyTapNote(std::size_t tap, float value)
{
    TapChannel& channel = taps[tap];
    channel.note = static_cast<std::int32_t>(controlIndex(value, lastNote));
    channel.pitch.target = tapPitch(channel.octave, channel.note);
}

void TapDelayEngine::applyTapOctave(std::size_t tap, float value)
{
    TapChannel& channel = taps[tap];
    channel.octave = static_cast<std::int32_t>(controlIndex(value, lastOctave));
    channel.pitch.target = tapPitch(channel.octave, channel.note);
}

void TapDelayEngine::applyTapMix(std::size_t tap, float value)
{
    taps[tap].mix.target = percentToUnit(value);
}

void TapDelayEngine::applyTapAmount(std::size_t tap, float value)
{
    taps[tap].amount.target = percentToUnit(value);
}

void TapDelayEngine::applyChordChange(const ChordChange& change)
{
    TapChannel& channel = taps[change.tap];
    channel.note = change.noteNumber % 12;
    channel.octave = change.noteNumber / 12 - 2;
    channel.pitch.target = static_cast<float>(change.noteNumber);
    channel.level.target = change.level;
    if (change.silenceUnreached)
        for (std::size_t silent = change.firstUnreachedTap; silent < tapCount; ++silent)
            taps[silent].level.target = 0.0f;
}

} // namespace tessavane

#include "engine/note_division.h"
#include "engine/tap_delay_plugin.h"
#include "params/control_laws.h"

namespace tessavane {

namespace {

constexpr std::uint64_t lastNote = 11;
constexpr std::uint64_t lastOctave = 8;

float pitchOf(std::int32_t octave, std::int32_t note)
{
    return static_cast<float>(12 * (octave + 1) + note);
}

} // namespace

// A tap's delay is the sum of the note values of the taps before it and its
// own, so moving one tap moves every later tap with it.
void TapDelayPlugin::applyTapTime(std::size_t tap, float x)
{
    taps[tap].timeIndex = controlIndex(x, lastTapTimeRow);
    if (!delayLine)
        return;
    updateTapHeads(tap + 1);
}

void TapDelayPlugin::applyTapLevel(std::size_t tap, float x)
{
    taps[tap].level.target = percentToUnit(x);
}

// Equal-power pan. Beyond either end the position is that end: hard left
// is (1, 0), hard right the law's own value at +1.
void TapDelayPlugin::applyTapPan(std::size_t tap, float x)
{
    TapChannel& t = taps[tap];
    t.pan = x < -100.0f ? -1.0f : (x > 100.0f ? 1.0f : x * 0.01f);
    const GainPair gains = equalPowerPan(t.pan);
    t.panLeft.target = gains.first;
    t.panRight.target = gains.second;
}

void TapDelayPlugin::applyTapModule(std::size_t tap, float x)
{
    TapChannel& t = taps[tap];
    const auto kind = static_cast<ModuleKind>(controlIndex(x, moduleKindCount - 1));
    if (kind == t.module)
        return;
    // The kind being left keeps running, from full weight down, while the
    // new one fades in from a clean state.
    t.previousModule = t.module;
    t.module = kind;
    t.moduleFadeCounter = moduleFadeLength;
    clearModuleState(tap, kind);
    updateModuleCoefficients(tap);
}

void TapDelayPlugin::applyTapNote(std::size_t tap, float x)
{
    TapChannel& t = taps[tap];
    t.note = static_cast<std::int32_t>(controlIndex(x, lastNote));
    t.pitch.target = pitchOf(t.octave, t.note);
}

void TapDelayPlugin::applyTapOctave(std::size_t tap, float x)
{
    TapChannel& t = taps[tap];
    t.octave = static_cast<std::int32_t>(controlIndex(x, lastOctave)) + 1;
    t.pitch.target = pitchOf(t.octave, t.note);
}

void TapDelayPlugin::applyTapMix(std::size_t tap, float x)
{
    taps[tap].mix.target = percentToUnit(x);
}

void TapDelayPlugin::applyTapAmount(std::size_t tap, float x)
{
    taps[tap].amount.target = percentToUnit(x);
}

} // namespace tessavane

#include <cmath>

#include "engine/hot_path.h"
#include "engine/tap_delay_engine.h"

namespace tessavane {

TESSAVANE_HOT_PATH float TapDelayEngine::processModule(std::size_t tap, ModuleKind kind, float x)
{
    TapChannel& t = taps[tap];
    switch (kind) {
    case Ladder:
        return t.ladder.process(x);
    case RingMod:
        // Reads the phase without moving it: the block processor advances
        // it once per frame, so both sides of a crossfade see one phase.
        return ringModulate(oscillators[tap], x, t.oscPhase);
    case Comb:
        return t.combs[0].process(x, t.combGain[0]);
    case OddComb:
        return t.combs[1].process(x, t.combGain[1]);
    default:
        return x;
    }
}

void TapDelayEngine::updateModuleCoefficients(std::size_t tap)
{
    TapChannel& t = taps[tap];
    t.appliedPitch = t.pitch.current;
    t.appliedAmount = t.amount.current;
    const float ratio = std::exp2((t.appliedPitch - 69.0f) * 0.083333336f);
    const float frequency = 440.0f * ratio;
    // Amount above 30 % adds gain (combs) or trims it (ladder).
    const float a = (t.appliedAmount - 0.3f) * 1.4285715f;

    // A kind neither in use nor fading out is left alone; selecting it
    // brings it up to date.
    const auto active = [&t](ModuleKind kind) {
        return t.module == kind || (t.moduleFadeCounter != 0 && t.previousModule == kind);
    };
    if (active(Ladder))
        t.ladder.updateCoefficients(frequency, t.appliedAmount, a, sampleRate);
    if (active(RingMod))
        t.oscIncrement = updateRingModulator(oscillators[tap], frequency, t.appliedAmount, sampleRate);
    if (active(Comb))
        t.combGain[0] = tuneComb(t.combs[0], ratio, frequency, t.appliedAmount, a);
    if (active(OddComb))
        t.combGain[1] = tuneComb(t.combs[1], ratio, frequency, t.appliedAmount, a);
}

void TapDelayEngine::clearModuleState(std::size_t tap, ModuleKind kind)
{
    TapChannel& t = taps[tap];
    switch (kind) {
    case Ladder:
        t.ladder.clear();
        break;
    case RingMod:
        t.oscPhase = 0.0;
        break;
    case Comb:
        t.combs[0].clear();
        break;
    case OddComb:
        t.combs[1].clear();
        break;
    default:
        break;
    }
}

void TapDelayEngine::advanceOscillator(std::size_t tap)
{
    TapChannel& t = taps[tap];
    t.oscPhase = advancePhase(t.oscPhase, t.oscIncrement);
}

} // namespace tessavane

#include <cmath>

#include "engine/hot_path.h"
#include "engine/tap_delay_engine.h"

namespace tessavane {

TESSAVANE_HOT_PATH float TapDelayEngine::processModule(std::size_t tap, ModuleKind kind, float sample)
{
    TapChannel& channel = taps[tap];
    switch (kind) {
    case Ladder:
        return channel.ladder.process(sample);
    case RingMod:
        // Reads the phase without moving it: the block processor advances
        // it once per frame, so both sides of a crossfade see one phase.
        return ringModulate(oscillators[tap], sample, channel.oscPhase);
    case Comb:
        return channel.combs[0].process(sample, channel.combGain[0]);
    case OddComb:
        return channel.combs[1].process(sample, channel.combGain[1]);
    default:
        return sample;
    }
}

void TapDelayEngine::updateModuleCoefficients(std::size_t tap)
{
    TapChannel& channel = taps[tap];
    channel.appliedPitch = channel.pitch.current;
    channel.appliedAmount = channel.amount.current;
    const float ratio = std::exp2((channel.appliedPitch - 69.0f) * 0.083333336f);
    const float frequency = 440.0f * ratio;
    // Amount above 30 % adds gain (combs) or trims it (ladder).
    const float a = (channel.appliedAmount - 0.3f) * 1.4285715f;

    // A kind neither in use nor fading out is left alone; selecting it
    // brings it up to date.
    const auto active = [&channel](ModuleKind kind) {
        return channel.module == kind || (channel.moduleFadeCounter != 0 && channel.previousModule == kind);
    };
    if (active(Ladder))
        channel.ladder.updateCoefficients(frequency, channel.appliedAmount, a, sampleRate);
    if (active(RingMod))
        channel.oscIncrement = updateRingModulator(oscillators[tap], frequency, channel.appliedAmount, sampleRate);
    if (active(Comb))
        channel.combGain[0] = tuneComb(channel.combs[0], ratio, frequency, channel.appliedAmount, a);
    if (active(OddComb))
        channel.combGain[1] = tuneComb(channel.combs[1], ratio, frequency, channel.appliedAmount, a);
}

void TapDelayEngine::clearModuleState(std::size_t tap, ModuleKind kind)
{
    TapChannel& channel = taps[tap];
    switch (kind) {
    case Ladder:
        channel.ladder.clear();
        break;
    case RingMod:
        channel.oscPhase = 0.0;
        break;
    case Comb:
        channel.combs[0].clear();
        break;
    case OddComb:
        channel.combs[1].clear();
        break;
    default:
        break;
    }
}

void TapDelayEngine::advanceOscillator(std::size_t tap)
{
    TapChannel& channel = taps[tap];
    channel.oscPhase = advancePhase(channel.oscPhase, channel.oscIncrement);
}

} // namespace tessavane

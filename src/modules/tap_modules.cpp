/*
 * Routes a tap's tuning, reset and silence handling to the module its kind selects, leaving the
 * tap's other modules as they were. To skip silent frames, restsThroughSilence() must hold first;
 * passSilence() with the same count then stands in for running the module.
 */
#include "modules/tap_modules.h"

namespace tessavane {

void TapModules::retune(ModuleKind kind, const ModuleTuning& tuning)
{
    switch (kind) {
    case ModuleKind::Ladder:
        ladder.updateCoefficients(tuning.frequency, tuning.amount, tuning.above, tuning.sampleRate);
        break;
    case ModuleKind::RingMod:
        // The increment is capped at 0.45 cycles per frame: 30000 Hz at a rate of 48000 is held at
        // 21600.
        ring.increment = updateRingModulator(ring.oscillator, tuning.frequency, tuning.amount, tuning.sampleRate);
        break;
    case ModuleKind::Comb:
    case ModuleKind::OddComb:
        combGain[combIndex(kind)] = tuneComb(comb(kind), tuning.ratio, tuning.frequency, tuning.amount, tuning.above);
        break;
    default:
        break;
    }
}

void TapModules::clear(ModuleKind kind)
{
    switch (kind) {
    case ModuleKind::Ladder:
        ladder.clear();
        break;
    case ModuleKind::RingMod:
        ring.phase = 0.0;
        break;
    case ModuleKind::Comb:
    case ModuleKind::OddComb:
        comb(kind).clear();
        break;
    default:
        break;
    }
}

bool TapModules::restsThroughSilence(ModuleKind kind, std::uint64_t frames) const
{
    switch (kind) {
    case ModuleKind::Ladder:
        return ladder.isAtRest();
    case ModuleKind::Comb:
    case ModuleKind::OddComb:
        // Indexed directly because comb() is not const.
        return combs[combIndex(kind)].restsThroughSilence(frames);
    default:
        return true;
    }
}

void TapModules::passSilence(ModuleKind kind, std::uint64_t frames)
{
    switch (kind) {
    case ModuleKind::RingMod:
        // Stepping frame by frame, not adding frames * increment at once, rounds the phase exactly
        // as running would.
        for (std::uint64_t k = 0; k < frames; ++k)
            ring.advance();
        break;
    case ModuleKind::Comb:
    case ModuleKind::OddComb:
        comb(kind).passSilence(frames);
        break;
    default:
        break;
    }
}

} // namespace tessavane

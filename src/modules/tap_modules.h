#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/hot_path.h"
#include "modules/comb_resonator.h"
#include "modules/ladder_filter.h"
#include "modules/module_kind.h"
#include "modules/wavetable_oscillator.h"

namespace tessavane {

// The ring modulator of one tap: its oscillator with the phase it is at and
// the phase it moves by each frame.
struct RingModulator {
    WavetableOscillator oscillator;
    double phase = 0.0;     // in cycles, 0 <= phase < 1
    double increment = 0.0; // cycles per frame

    TESSAVANE_INLINE void advance() { phase = advancePhase(phase, increment); }
};

// What every module is tuned from: the tap's note and Amount.
struct ModuleTuning {
    float ratio;     // the note's frequency over 440 Hz
    float frequency; // the note in Hz
    float amount;    // 0..1
    float above;     // (amount - 0.3) * 1.4285715: how far Amount is past 30 %
    float sampleRate;
};

// Every module a tap can switch to, each keeping its own state, so that a
// change of kind can crossfade from the old module to the new one while
// both run. Everything a kind does is answered here, by kind.
struct TapModules {
    LadderFilter ladder;
    std::array<CombResonator, 2> combs{}; // [0] full period (Comb), [1] half period (OddComb)
    std::array<float, 2> combGain{1.0f, 1.0f};
    RingModulator ring;

    TapModules() { combs[1].halfPeriod = true; }

    // One sample through the kind's module. The ring modulator reads its
    // phase without moving it: the block processor advances it once per
    // frame, so both sides of a crossfade see one phase.
    TESSAVANE_INLINE float process(ModuleKind kind, float sample)
    {
        switch (kind) {
        case ModuleKind::Ladder:
            return ladder.process(sample);
        case ModuleKind::RingMod:
            return ringModulate(ring.oscillator, sample, ring.phase);
        case ModuleKind::Comb:
            return combs[0].process(sample, combGain[0]);
        case ModuleKind::OddComb:
            return combs[1].process(sample, combGain[1]);
        default:
            return sample;
        }
    }

    void retune(ModuleKind kind, const ModuleTuning& tuning);
    // Silences the kind's module; its tuning stays.
    void clear(ModuleKind kind);

    // Whether the kind's module, fed `frames` samples of +0, gives zeros and
    // changes only as passSilence() repeats. The ring modulator multiplies
    // by a finite wave, so it gives zeros whatever its phase.
    bool restsThroughSilence(ModuleKind kind, std::uint64_t frames) const;
    // The state changes of `frames` samples of silence through a resting
    // module.
    void passSilence(ModuleKind kind, std::uint64_t frames);

    // The resonator a comb kind runs.
    CombResonator& comb(ModuleKind kind) { return combs[combIndex(kind)]; }
    float gainOf(ModuleKind kind) const { return combGain[combIndex(kind)]; }

private:
    static std::size_t combIndex(ModuleKind kind) { return kind == ModuleKind::Comb ? 0 : 1; }
};

} // namespace tessavane

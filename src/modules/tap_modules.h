#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/hot_path.h"
#include "modules/comb_resonator.h"
#include "modules/ladder_filter.h"
#include "modules/lanes.h"
#include "modules/wavetable_oscillator.h"
#include "params/module_kind.h"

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

// Runs the modules of the lanes that have one in `modules`: the heads are
// interleaved frame by frame for the lanes, and the outputs spread back.
// `process` is processLadderLanes or processCombLanes.
template <std::size_t MaxFrames, class Module, class Process>
TESSAVANE_INLINE void runInLanes(const std::array<Module*, laneCount>& modules,
                                 const std::array<const float*, laneCount>& heads, float (*outputs)[MaxFrames],
                                 std::uint64_t frames, Process process)
{
    float in[MaxFrames][laneCount];
    float out[MaxFrames][laneCount];
    for (std::uint64_t k = 0; k < frames; ++k)
        for (std::size_t lane = 0; lane < laneCount; ++lane)
            in[k][lane] = modules[lane] != nullptr ? heads[lane][k] : 0.0f;
    process(in, out);
    for (std::size_t lane = 0; lane < laneCount; ++lane)
        if (modules[lane] != nullptr)
            for (std::uint64_t k = 0; k < frames; ++k)
                outputs[lane][k] = out[k][lane];
}

// The lane form of the modules: the taps' modules over a stretch of up to
// MaxFrames frames, tap n in lane n, each running kinds[n] (nothing for Off)
// on heads[n] into outputs[n]. Ring modulators run tap by tap, as their only
// chain is the phase; ladders and combs run side by side, one tap per
// vector lane, so that the taps' independent chains overlap.
template <std::size_t MaxFrames>
TESSAVANE_INLINE void
processModuleLanes(const std::array<TapModules*, laneCount>& modules, const std::array<ModuleKind, laneCount>& kinds,
                   const std::array<const float*, laneCount>& heads, float (*outputs)[MaxFrames], std::uint64_t frames)
{
    std::array<LadderFilter*, laneCount> ladders{};
    std::array<CombResonator*, laneCount> combs{};
    std::array<float, laneCount> combGains{};
    bool anyLadder = false;
    bool anyComb = false;
    for (std::size_t lane = 0; lane < laneCount; ++lane) {
        TapModules& tapModules = *modules[lane];
        switch (kinds[lane]) {
        case ModuleKind::RingMod: {
            RingModulator& ring = tapModules.ring;
            ring.phase =
                ringModulateRun(ring.oscillator, heads[lane], outputs[lane], frames, ring.phase, ring.increment);
            break;
        }
        case ModuleKind::Ladder:
            ladders[lane] = &tapModules.ladder;
            anyLadder = true;
            break;
        case ModuleKind::Comb:
        case ModuleKind::OddComb:
            combs[lane] = &tapModules.comb(kinds[lane]);
            combGains[lane] = tapModules.gainOf(kinds[lane]);
            anyComb = true;
            break;
        default:
            break;
        }
    }
    if (anyLadder)
        runInLanes(ladders, heads, outputs, frames,
                   [&](const auto in, const auto out) { processLadderLanes(ladders, in, out, frames); });
    if (anyComb)
        runInLanes(combs, heads, outputs, frames,
                   [&](const auto in, const auto out) { processCombLanes(combs, combGains, in, out, frames); });
}

} // namespace tessavane

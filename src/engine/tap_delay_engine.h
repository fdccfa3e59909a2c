#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/hot_path.h"
#include "engine/bypass_fade.h"
#include "engine/chord_capture.h"
#include "engine/delay_line.h"
#include "engine/peak_meters.h"
#include "engine/smoothed_value.h"
#include "engine/tap_channel.h"
#include "wavetable/wavetable_cache.h"

namespace tessavane {

inline constexpr std::size_t tapCount = 4;
// Pitch and amount are stepped, and modules retuned, once every 16 frames.
inline constexpr std::uint64_t controlPeriod = 16;

struct SettledStretch;

// The sound of the plug-in, with no host in sight: the delay line, the four
// taps and their modules, the smoothed gains, and the setters that turn
// control values into engine state. Constructing it builds the wavetables
// and prepares it for 48 kHz; it may throw std::bad_alloc, and nothing else
// in it fails.
struct TapDelayEngine {
    WavetableCache wavetables;
    // The taps come before the line, so that the line, made last, goes
    // first, then the taps' oscillator tables, then the wavetables.
    std::array<TapChannel, tapCount> taps{};
    std::unique_ptr<DelayLine> delayLine;

    SmoothedValue inputGain;
    SmoothedValue feedbackGain;
    SmoothedValue dryGain;
    SmoothedValue wetGain;
    BypassFade bypass;
    PeakMeters meters;

    float sampleRate = 48000.0f;
    // Settings, started at the controls' defaults.
    float tempo = 0.0f;
    std::uint64_t feedbackTimeIndex = 0;
    std::uint64_t moduleFadeLength = 480;
    std::uint64_t controlCountdown = 0;
    std::uint64_t resetFadeLength = 240;
    std::uint64_t resetCountdown = 0;

    TapDelayEngine();

    // Construction, rate and reset.
    void prepare(float rate);
    void resetEngine();
    // Fades the wet signal out and then forgets the delay memory and every
    // module's state; a fade already running is not restarted.
    void startResetFade();
    // Bypass with trails: off crossfades to the dry input while the echoes
    // already in the line ring out; on fades the input back into the line.
    void setEnabled(bool enabled) { bypass.enabled = enabled; }

    // Audio. processBlock takes settled stretches in bulk and everything else
    // frame by frame; processBlockPerSample is the plain frame-by-frame form,
    // kept as the reference the bulk path must match bit for bit. The
    // outputs may share the input's memory.
    void processBlock(const float* input, float* left, float* right, std::uint64_t frames);
    void processBlockPerSample(const float* input, float* left, float* right, std::uint64_t frames);

    // Head lengths from the tempo and the note values.
    std::uint64_t delayLengthFor(double beats) const;
    // Moves taps[firstTap] and every later tap to its note values' length.
    void updateTapHeads(std::size_t firstTap);
    void updateFeedbackHead();

    // Modules.
    float processModule(std::size_t tap, ModuleKind kind, float sample);
    void updateModuleCoefficients(std::size_t tap);

    // The setters, one per control: each takes a value of its control's unit,
    // holds it within the control's row of ControlTable, and turns it into
    // engine state. Ports, MIDI and chords all come in through them (see
    // applyControl and applyMidiMessage).
    void setInput(float value);
    void setFbTime(float value);
    void setFeedback(float value);
    void setMix(float value);
    void setTempo(float value);
    // A tap's controls, for taps[tap], tap = 0..3.
    void setTapTime(std::size_t tap, float value);
    void setTapLevel(std::size_t tap, float value);
    void setTapPan(std::size_t tap, float value);
    void setTapModule(std::size_t tap, float value);
    void setTapNote(std::size_t tap, float value);
    void setTapOctave(std::size_t tap, float value);
    void setTapMix(std::size_t tap, float value);
    void setTapAmount(std::size_t tap, float value);

private:
    // The control steps of the next `frames` frames: the one due on the
    // first of them, if any, runs. A bulk stretch reaches no further step
    // unless every step is idle, when only the count moves.
    TESSAVANE_INLINE void advanceControlSchedule(std::uint64_t frames)
    {
        if (controlCountdown == 0)
            runControlStep();
        controlCountdown = (controlCountdown + controlPeriod - frames % controlPeriod) % controlPeriod;
    }
    void runControlStep();
    void processFrame(float input, float& left, float& right);
    std::uint64_t settledStretchLength(std::uint64_t framesLeft) const;
    void processSettledStretch(const float* input, float* left, float* right, std::uint64_t frames);
    void readTapHeads(SettledStretch& stretch);
    void runModules(SettledStretch& stretch);
    void runModuleKinds(SettledStretch& stretch, const std::array<ModuleKind, tapCount>& kinds,
                        float (*outputs)[maxStretchFrames]);
    void addTapsToWet(SettledStretch& stretch);
    void writeLine(SettledStretch& stretch);
    void writeOutputs(SettledStretch& stretch, float* left, float* right);
    float processTap(std::size_t tap, float head);
    float stepResetFade();
    void setAllHeadsNow();
};

} // namespace tessavane

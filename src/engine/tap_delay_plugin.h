#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "engine/delay_line.h"
#include "engine/smoothed_value.h"
#include "engine/tap_channel.h"
#include "modules/wavetable_oscillator.h"
#include "params/control_table.h"
#include "wavetable/wavetable_cache.h"

namespace tessavane {

inline constexpr std::size_t tapCount = 4;
inline constexpr std::uint32_t midiPort = 40;
inline constexpr std::size_t maxChordNotes = 4;
// Pitch and amount are stepped, and modules retuned, once every 16 frames.
inline constexpr std::uint64_t controlPeriod = 16;

struct SettledStretch;

// One captured MIDI note of the chord.
struct NoteSlot {
    std::uint8_t channel = 0;
    std::uint8_t noteNumber = 0;
    std::uint8_t velocity = 0;
    bool held = false;
};

// The clamped value each control setter last received through its port.
struct ControlCache {
    std::array<float, controlCount> lastValue{};
    std::array<bool, controlCount> seen{};
};

// The plug-in instance: the whole engine, held by value, and the host-facing
// port pointers. Constructing it builds the wavetables and prepares the
// engine for 48 kHz; it may throw std::bad_alloc, and nothing else in it
// fails.
struct TapDelayPlugin {
    WavetableCache wavetables;
    std::array<WavetableOscillator, tapCount> oscillators{};
    std::unique_ptr<DelayLine> delayLine;
    std::array<TapChannel, tapCount> taps{};

    SmoothedValue inputGain;
    SmoothedValue feedbackGain;
    SmoothedValue dryGain;
    SmoothedValue wetGain;

    float sampleRate = 48000.0f;
    float tempo = 120.0f;
    std::uint64_t feedbackTimeIndex = 10;
    std::uint64_t moduleFadeLength = 480;
    std::uint64_t controlCountdown = 0;
    std::uint64_t resetFadeLength = 240;
    std::uint64_t resetCountdown = 0;

    std::array<NoteSlot, maxChordNotes> noteSlots{};
    std::uint64_t capturedCount = 0;
    std::uint64_t heldCount = 0;
    bool chordApplied = false;

    // Host buffers. The two outputs sit right behind the input so that
    // &inputBuffer and outputBuffers serve the block processor as channel
    // arrays of one and two.
    const float* inputBuffer = nullptr;
    float* outputBuffers[2] = {nullptr, nullptr};
    std::array<const float*, controlCount> controlPorts{};
    ControlCache controls;
    const LV2_Atom_Sequence* midiSequence = nullptr;
    LV2_URID midiEventUrid = 0;
    LV2_URID sequenceUrid = 0;

    TapDelayPlugin();

    // Construction, rate and reset.
    void prepare(float rate);
    void resetEngine();

    // Audio. processBlock takes settled stretches in bulk and everything else
    // frame by frame; processBlockPerSample is the plain frame-by-frame form,
    // kept as the reference the bulk path must match bit for bit.
    void processBlock(const float* const* inputs, float* const* outputs, std::uint64_t frames);
    void processBlockPerSample(const float* const* inputs, float* const* outputs, std::uint64_t frames);

    // Head lengths from the tempo and the note values.
    std::uint64_t delayLengthFor(double beats) const;
    void updateTapHeads(std::size_t firstTap);
    void updateFeedbackHead();

    // Modules.
    float processModule(std::size_t tap, ModuleKind kind, float x);
    void updateModuleCoefficients(std::size_t tap);
    void clearModuleState(std::size_t tap, ModuleKind kind);
    void advanceOscillator(std::size_t tap);

    // Global setters, one per control.
    void setInput(float x);
    void setFbTime(float x);
    void setFeedback(float x);
    void setMix(float x);
    void setTempo(float x);

    // Tap setters: one family per control, N = 1..4 selects taps[N - 1].
    template <std::size_t N> void setTapTime(float x) { applyTapTime(N - 1, x); }
    template <std::size_t N> void setTapLevel(float x) { applyTapLevel(N - 1, x); }
    template <std::size_t N> void setTapPan(float x) { applyTapPan(N - 1, x); }
    template <std::size_t N> void setTapModule(float x) { applyTapModule(N - 1, x); }
    template <std::size_t N> void setTapNote(float x) { applyTapNote(N - 1, x); }
    template <std::size_t N> void setTapOctave(float x) { applyTapOctave(N - 1, x); }
    template <std::size_t N> void setTapMix(float x) { applyTapMix(N - 1, x); }
    template <std::size_t N> void setTapAmount(float x) { applyTapAmount(N - 1, x); }

    void applyTapTime(std::size_t tap, float x);
    void applyTapLevel(std::size_t tap, float x);
    void applyTapPan(std::size_t tap, float x);
    void applyTapModule(std::size_t tap, float x);
    void applyTapNote(std::size_t tap, float x);
    void applyTapOctave(std::size_t tap, float x);
    void applyTapMix(std::size_t tap, float x);
    void applyTapAmount(std::size_t tap, float x);

    // Control ports, run cycle and MIDI.
    void pollControls();
    void activate();
    void run(std::uint32_t frames);
    void handleMidiMessage(const std::uint8_t message[3]);

private:
    void runControlStep();
    void processFrame(float x, float& left, float& right);
    std::uint64_t settledStretchLength(std::uint64_t framesLeft) const;
    void processSettledStretch(const float* input, float* left, float* right, std::uint64_t frames);
    void readTapHeads(SettledStretch& stretch);
    void runModules(SettledStretch& stretch);
    void runModuleKinds(SettledStretch& stretch, const std::array<ModuleKind, tapCount>& kinds,
                        float (*outputs)[maxStretchFrames]);
    void addTapsToWet(SettledStretch& stretch);
    void writeLine(SettledStretch& stretch);
    void writeOutputs(SettledStretch& stretch, float* left, float* right);
    bool moduleRestsThroughSilence(std::size_t tap, std::uint64_t frames) const;
    void passModuleSilence(std::size_t tap, std::uint64_t frames);
    float processTap(std::size_t tap, float head);
    float stepResetFade();
    void setAllHeadsNow();
    void captureNote(std::uint8_t channel, std::uint8_t noteNumber, std::uint8_t velocity);
    void releaseNote(std::uint8_t channel, std::uint8_t noteNumber);
    void emptyChord();
    void applyTapController(std::size_t tap, std::uint32_t setting, std::uint8_t value);
};

} // namespace tessavane

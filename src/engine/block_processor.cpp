#include "engine/hot_path.h"
#include "engine/tap_delay_engine.h"

namespace tessavane {

void TapDelayEngine::processBlockPerSample(const float* input, float* left, float* right, std::uint64_t frames)
{
    for (std::uint64_t i = 0; i < frames; ++i) {
        // Read before writing: the outputs may share the input's memory.
        const float x = input[i];
        float l = 0.0f;
        float r = 0.0f;
        processFrame(x, l, r);
        left[i] = l;
        right[i] = r;
    }
}

// Control rate: retune the modules of every tap whose smoothed pitch or
// amount has moved, on frames 0, 16, 32, ... since the last reset.
void TapDelayEngine::runControlStep()
{
    for (std::size_t i = 0; i < tapCount; ++i) {
        TapChannel& tap = taps[i];
        tap.pitch.step();
        tap.amount.step();
        if (tap.pitch.current != tap.appliedPitch || tap.amount.current != tap.appliedAmount)
            updateModuleCoefficients(i);
    }
}

TESSAVANE_HOT_PATH void TapDelayEngine::processFrame(float x, float& left, float& right)
{
    if (controlCountdown == 0) {
        runControlStep();
        controlCountdown = controlPeriod - 1;
    } else {
        --controlCountdown;
    }

    const float resetFade = stepResetFade();

    float wetLeft = 0.0f;
    float wetRight = 0.0f;
    for (std::size_t i = 0; i < tapCount; ++i) {
        TapChannel& tap = taps[i];
        // A tap whose level has settled at zero costs nothing and its
        // modules, crossfade and oscillator stand still.
        if (tap.isSilent())
            continue;
        const float t = processTap(i, delayLine->readHead(i));
        tap.panLeft.step();
        wetLeft += t * tap.panLeft.current;
        tap.panRight.step();
        wetRight += t * tap.panRight.current;
    }

    feedbackGain.step();
    const float fed = delayLine->readHead(feedbackHead);
    inputGain.step();
    delayLine->push(limitForLine(x * inputGain.current + feedbackGain.current * fed));
    delayLine->advanceFades();

    dryGain.step();
    wetGain.step();
    const float wet = resetFade * wetGain.current;
    left = x * dryGain.current + wetLeft * wet;
    right = x * dryGain.current + wetRight * wet;
}

// One frame of one audible tap: module, module crossfade, the tap's own
// dry/wet blend and its level.
TESSAVANE_INLINE float TapDelayEngine::processTap(std::size_t i, float head)
{
    TapChannel& tap = taps[i];
    tap.mix.step();
    float y = processModule(i, tap.module, head);

    const std::uint64_t fade = tap.moduleFadeCounter;
    if (fade != 0) {
        y = crossfadeModules(y, processModule(i, tap.previousModule, head), fade, moduleFadeLength);
        tap.moduleFadeCounter = fade - 1;
        if (tap.moduleFadeCounter == 0)
            tap.previousModule = tap.module;
    }
    // Both module calls above read the phase from before this advance.
    if (tap.module == RingMod || (tap.previousModule == RingMod && tap.moduleFadeCounter != 0))
        advanceOscillator(i);

    float t = head + (y - head) * tap.mix.current;
    tap.level.step();
    t = t * tap.level.current;
    return t;
}

// Counts a running reset fade down and returns this frame's wet factor. On
// the last frame of the fade the delay memory is forgotten and every module
// of every tap starts from silence.
float TapDelayEngine::stepResetFade()
{
    const std::uint64_t count = resetCountdown;
    if (count == 0)
        return 1.0f;
    resetCountdown = count - 1;
    const float factor = static_cast<float>(count - 1) / static_cast<float>(resetFadeLength);
    if (count == 1) {
        delayLine->forget();
        for (std::size_t i = 0; i < tapCount; ++i)
            for (std::int32_t kind = 0; kind < moduleKindCount; ++kind)
                clearModuleState(i, static_cast<ModuleKind>(kind));
    }
    return factor;
}

} // namespace tessavane

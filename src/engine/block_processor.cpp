#include "dsp/hot_path.h"
#include "engine/signal_path.h"
#include "engine/tap_delay_engine.h"

namespace tessavane {

void TapDelayEngine::processBlockPerSample(const float* input, float* left, float* right, std::uint64_t frames)
{
    for (std::uint64_t i = 0; i < frames; ++i) {
        // Read before writing: the outputs may share the input's memory.
        const float sample = input[i];
        float leftSample = 0.0f;
        float rightSample = 0.0f;
        processFrame(sample, leftSample, rightSample);
        left[i] = leftSample;
        right[i] = rightSample;
    }
}

// Control rate: retune the modules of every tap whose smoothed pitch or
// amount has moved, on frames 0, 16, 32, ... since the last reset.
void TapDelayEngine::runControlStep()
{
    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        TapChannel& channel = taps[tap];
        channel.pitch.step();
        channel.amount.step();
        if (channel.pitch.current != channel.appliedPitch || channel.amount.current != channel.appliedAmount)
            updateModuleCoefficients(tap);
    }
}

TESSAVANE_HOT_PATH void TapDelayEngine::processFrame(float input, float& left, float& right)
{
    advanceControlSchedule(1);

    const float resetFade = stepResetFade();
    const float bypassed = bypass.step();

    float wetLeft = 0.0f;
    float wetRight = 0.0f;
    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        TapChannel& channel = taps[tap];
        // A tap whose level has settled at zero costs nothing and its
        // modules, crossfade and oscillator stand still.
        if (channel.isSilent())
            continue;
        const float echo = processTap(tap, delayLine->readHead(tap));
        meters.taps[tap] = peakBits(meters.taps[tap], echo);
        channel.panLeft.step();
        wetLeft += echo * channel.panLeft.current;
        channel.panRight.step();
        wetRight += echo * channel.panRight.current;
    }

    feedbackGain.step();
    const float fed = delayLine->readHead(feedbackHead);
    inputGain.step();
    delayLine->push(lineSample(bypassLineInput(input, bypassed), inputGain.current, feedbackGain.current, fed));
    delayLine->advanceFades();

    dryGain.step();
    wetGain.step();
    const float wetFactor = resetFade * wetGain.current;
    const float dry = bypassDryGain(dryGain.current, bypassed);
    left = mixOutput(input, dry, wetLeft, wetFactor);
    right = mixOutput(input, dry, wetRight, wetFactor);
    meters.left = peakBits(meters.left, left);
    meters.right = peakBits(meters.right, right);
}

// One frame of one audible tap: module, module crossfade, the tap's own
// dry/wet blend and its level.
TESSAVANE_INLINE float TapDelayEngine::processTap(std::size_t tap, float head)
{
    TapChannel& channel = taps[tap];
    channel.mix.step();
    float processed = processModule(tap, channel.module, head);

    const std::uint64_t fade = channel.moduleFadeCounter;
    if (fade != 0) {
        processed =
            crossfadeModules(processed, processModule(tap, channel.previousModule, head), fade, moduleFadeLength);
        channel.moduleFadeCounter = fade - 1;
        if (channel.moduleFadeCounter == 0)
            channel.previousModule = channel.module;
    }
    // Both module calls above read the phase from before this advance.
    if (channel.module == ModuleKind::RingMod ||
        (channel.previousModule == ModuleKind::RingMod && channel.moduleFadeCounter != 0))
        channel.modules.ring.advance();

    channel.level.step();
    return blendTap(head, processed, channel.mix.current, channel.level.current);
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
        for (std::size_t tap = 0; tap < tapCount; ++tap)
            for (std::int32_t kind = 0; kind < moduleKindCount; ++kind)
                taps[tap].modules.clear(static_cast<ModuleKind>(kind));
    }
    return factor;
}

} // namespace tessavane

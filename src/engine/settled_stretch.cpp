// The bulk path of the block processor. While nothing glides or fades, every
// frame of a stretch does the same arithmetic on different samples, and as
// long as the stretch is no longer than the shortest head being read, no
// read depends on a write of the same stretch. Such a stretch is processed
// tap by tap over arrays instead of frame by frame. Every value is computed
// by the same float operations in the same order as the per-sample path, so
// the output is identical to the last bit; only the loop order changes.

#include <algorithm>
#include <cmath>

#include "engine/hot_path.h"
#include "engine/silence.h"
#include "engine/tap_delay_plugin.h"

namespace tessavane {

namespace {

// Bounded by the stack arrays below; long enough to amortise the checks.
constexpr std::uint64_t maxStretch = 256;

bool isIdle(const TapChannel& tap)
{
    return tap.pitch.isSettled() && tap.amount.isSettled() && tap.pitch.current == tap.appliedPitch &&
           tap.amount.current == tap.appliedAmount;
}

bool isSteady(const TapChannel& tap)
{
    return tap.level.isSettled() && tap.panLeft.isSettled() && tap.panRight.isSettled() && tap.mix.isSettled() &&
           tap.moduleFadeCounter == 0;
}

// Kinds outside 1..4 pass the signal unchanged, like Off.
bool hasModule(const TapChannel& tap)
{
    return tap.module >= Ladder && tap.module <= OddComb;
}

} // namespace

void TapDelayPlugin::processBlock(const float* const* inputs, float* const* outputs, std::uint64_t frames)
{
    const float* input = inputs[0];
    float* left = outputs[0];
    float* right = outputs[1];
    std::uint64_t done = 0;
    while (done < frames) {
        const std::uint64_t stretch = settledStretchLength(frames - done);
        if (stretch == 0) {
            // Something glides or fades: this frame goes the plain way.
            const float* frameInput[1] = {input + done};
            float* frameOutputs[2] = {left + done, right + done};
            processBlockPerSample(frameInput, frameOutputs, 1);
            ++done;
        } else {
            processSettledStretch(input + done, left + done, right + done, stretch);
            done += stretch;
        }
    }
}

// How many frames from here the bulk path may take, or 0 when the next frame
// must go through the per-sample path (something glides or fades).
std::uint64_t TapDelayPlugin::settledStretchLength(std::uint64_t framesLeft) const
{
    if (resetCountdown != 0 || !inputGain.isSettled() || !feedbackGain.isSettled() || !dryGain.isSettled() ||
        !wetGain.isSettled())
        return 0;
    const DelayLine& line = *delayLine;
    for (const DelayHead& head : line.heads)
        if (head.fading)
            return 0;

    std::uint64_t limit = std::min(framesLeft, maxStretch);
    const auto readable = [&line, &limit](std::size_t head) {
        const std::uint64_t length = line.heads[head].length;
        limit = std::min(limit, length);
        return length <= line.filled;
    };
    if (!readable(feedbackHead))
        return 0;
    bool controlIdle = true;
    for (std::size_t i = 0; i < tapCount; ++i) {
        const TapChannel& tap = taps[i];
        controlIdle = controlIdle && isIdle(tap);
        if (tap.isSilent())
            continue;
        if (!isSteady(tap) || !readable(i))
            return 0;
    }
    // While pitch or amount still moves, a stretch ends before the next
    // control step; it may start with one, which runs first.
    if (!controlIdle)
        limit = std::min(limit, controlCountdown == 0 ? controlPeriod : controlCountdown);
    return limit;
}

TESSAVANE_HOT_PATH void TapDelayPlugin::processSettledStretch(const float* input, float* left, float* right, std::uint64_t frames)
{
    // The control steps inside the stretch: at most one, on its first frame,
    // unless every step is idle, when only the count moves.
    if (controlCountdown == 0)
        runControlStep();
    controlCountdown = (controlCountdown + controlPeriod - frames % controlPeriod) % controlPeriod;

    // Copied first: the outputs may share the input's memory.
    float x[maxStretch];
    std::copy_n(input, frames, x);
    float wetLeft[maxStretch];
    float wetRight[maxStretch];
    std::fill_n(wetLeft, frames, 0.0f);
    std::fill_n(wetRight, frames, 0.0f);

    // Heads first, then the modules of all audible taps frame by frame, so
    // the taps' independent filter chains overlap in the processor; then
    // each tap's blend, level and pan over the whole stretch.
    std::size_t audible[tapCount];
    std::size_t audibleCount = 0;
    float heads[tapCount][maxStretch];
    float modules[tapCount][maxStretch];
    for (std::size_t i = 0; i < tapCount; ++i) {
        if (taps[i].isSilent())
            continue;
        delayLine->readStretch(i, heads[i], frames);
        // A tap reading silence into a module that rests through it adds
        // only zeros, which leave the wet sums as they are (a sum that
        // starts at +0 never becomes -0).
        if (isPositiveZero(heads[i], frames) && moduleRestsThroughSilence(i, frames)) {
            passModuleSilence(i, frames);
            continue;
        }
        audible[audibleCount++] = i;
    }
    // A tap without a module passes its head signal as the module output.
    std::size_t modulated[tapCount];
    std::size_t modulatedCount = 0;
    for (std::size_t n = 0; n < audibleCount; ++n) {
        const std::size_t i = audible[n];
        if (hasModule(taps[i]))
            modulated[modulatedCount++] = i;
    }
    for (std::uint64_t k = 0; k < frames; ++k)
        for (std::size_t n = 0; n < modulatedCount; ++n) {
            const std::size_t i = modulated[n];
            modules[i][k] = processModuleFrame(i, heads[i][k]);
        }
    for (std::size_t n = 0; n < audibleCount; ++n) {
        const std::size_t i = audible[n];
        const TapChannel& tap = taps[i];
        const float* processed = hasModule(tap) ? modules[i] : heads[i];
        const float mix = tap.mix.current;
        const float level = tap.level.current;
        const float panLeft = tap.panLeft.current;
        const float panRight = tap.panRight.current;
        for (std::uint64_t k = 0; k < frames; ++k) {
            float t = heads[i][k] + (processed[k] - heads[i][k]) * mix;
            t = t * level;
            wetLeft[k] += t * panLeft;
            wetRight[k] += t * panRight;
        }
    }

    float fed[maxStretch];
    float written[maxStretch];
    delayLine->readStretch(feedbackHead, fed, frames);
    const float in = inputGain.current;
    const float feedback = feedbackGain.current;
    for (std::uint64_t k = 0; k < frames; ++k) {
        const float w = x[k] * in + feedback * fed[k];
        // Limited as in processFrame, a NaN stored as silence.
        written[k] = w < -1.0f ? -1.0f : (w > 1.0f ? 1.0f : (std::isnan(w) ? 0.0f : w));
    }
    delayLine->pushStretch(written, frames);

    const float dry = dryGain.current;
    const float wet = 1.0f * wetGain.current; // no reset fade runs here
    for (std::uint64_t k = 0; k < frames; ++k) {
        left[k] = x[k] * dry + wetLeft[k] * wet;
        right[k] = x[k] * dry + wetRight[k] * wet;
    }
}

// Whether tap i's module, fed `frames` samples of +0, gives zeros and changes
// only as passModuleSilence() repeats. The ring modulator multiplies by a
// finite wave, so it gives zeros whatever its phase.
bool TapDelayPlugin::moduleRestsThroughSilence(std::size_t i, std::uint64_t frames) const
{
    const TapChannel& tap = taps[i];
    switch (tap.module) {
    case Ladder:
        return tap.ladder.isAtRest();
    case Comb:
        return tap.combs[0].restsThroughSilence(frames);
    case OddComb:
        return tap.combs[1].restsThroughSilence(frames);
    default:
        return true;
    }
}

// The state changes of `frames` samples of silence through a resting module.
void TapDelayPlugin::passModuleSilence(std::size_t i, std::uint64_t frames)
{
    TapChannel& tap = taps[i];
    switch (tap.module) {
    case RingMod:
        for (std::uint64_t k = 0; k < frames; ++k)
            tap.oscPhase = advancePhase(tap.oscPhase, tap.oscIncrement);
        break;
    case Comb:
        tap.combs[0].passSilence(frames);
        break;
    case OddComb:
        tap.combs[1].passSilence(frames);
        break;
    default:
        break;
    }
}

// One frame of one tap's module; no crossfade runs, so only `module` is
// processed, and the oscillator advances when it is in use.
TESSAVANE_INLINE float TapDelayPlugin::processModuleFrame(std::size_t i, float head)
{
    TapChannel& tap = taps[i];
    switch (tap.module) {
    case Ladder:
        return tap.ladder.process(head);
    case RingMod: {
        const float y = ringModulate(oscillators[i], head, tap.oscPhase);
        tap.oscPhase = advancePhase(tap.oscPhase, tap.oscIncrement);
        return y;
    }
    case Comb:
        return tap.combs[0].process(head, tap.combGain[0]);
    case OddComb:
        return tap.combs[1].process(head, tap.combGain[1]);
    default:
        return head;
    }
}

} // namespace tessavane

// The bulk path of the block processor. Except during a reset or bypass
// fade and on the last frame of a head or module crossfade, every frame runs the same
// arithmetic on different samples and on values (smoothers, crossfade
// gains) that depend only on their own past; as long as a stretch
// is no longer than the shortest length any head reads, no read depends on
// a write of the same stretch either. Such a stretch is processed stage by
// stage over arrays instead of frame by frame: the heads, the modules, each
// tap's blend with its smoothers' values for the whole stretch, the line,
// the outputs.
// Every value is computed by the same float operations in the same order as
// the per-sample path, so the output is identical to the last bit; only the
// loop order changes.

#include <algorithm>

#include "dsp/hot_path.h"
#include "dsp/silence.h"
#include "engine/peak_meters.h"
#include "engine/signal_path.h"
#include "engine/tap_delay_engine.h"

namespace tessavane {

namespace {

constexpr std::uint64_t maxStretch = maxStretchFrames;
static_assert(laneCount == tapCount, "the modules run one tap per vector lane");

bool isIdle(const TapChannel& channel)
{
    return channel.pitch.isSettled() && channel.amount.isSettled() && channel.pitch.current == channel.appliedPitch &&
           channel.amount.current == channel.appliedAmount;
}

// A settled smoother's value, read like the array of a moving one's, so
// that one loop serves both and the settled case keeps a plain constant.
struct Held {
    float value;
    TESSAVANE_INLINE float operator[](std::uint64_t) const { return value; }
};

// The value a smoother holds on each of the next `frames` frames, stepped
// once per frame before use as the per-sample path does; a settled one
// holds still.
TESSAVANE_INLINE void stepInto(SmoothedValue& smoother, float* values, std::uint64_t frames)
{
    if (smoother.isSettled()) {
        std::fill_n(values, frames, smoother.current);
        return;
    }
    for (std::uint64_t k = 0; k < frames; ++k) {
        smoother.step();
        values[k] = smoother.current;
    }
}

// One tap's blend of head and module, its level and pan, into the wet sums;
// returns the peak of the echo, as magnitude bits, with `peak` the one so far.
// Not inlined, like mixOutputs: inside the stretch's one large function the
// peak's registers pushed the loop's pointers out to the stack and back on
// every eight frames; a function of its own keeps the loop in registers.
// The wet sums are the stretch's own arrays, which no head or module output
// shares (head and processed may be one array, only read), so no overlap
// needs checking at run time.
template <class Values>
[[gnu::noinline]] TESSAVANE_HOT_PATH std::uint32_t
addTap(const float* __restrict head, const float* __restrict processed, Values mix, Values level, Values panLeft,
       Values panRight, float* __restrict wetLeft, float* __restrict wetRight, std::uint64_t frames, std::uint32_t peak)
{
    for (std::uint64_t k = 0; k < frames; ++k) {
        const float echo = blendTap(head[k], processed[k], mix[k], level[k]);
        peak = peakBits(peak, echo);
        wetLeft[k] += echo * panLeft[k];
        wetRight[k] += echo * panRight[k];
    }
    return peak;
}

// The input as the line takes it while bypassed: times 0, as the per-sample
// path lets it in.
struct ShutInput {
    const float* input;
    TESSAVANE_INLINE float operator[](std::uint64_t k) const { return bypassLineInput(input[k], 1.0f); }
};

// The samples written to the line.
template <class Input, class Values>
TESSAVANE_INLINE void limitWritten(Input input, const float* fed, Values in, Values feedback, float* written,
                                   std::uint64_t frames)
{
    for (std::uint64_t k = 0; k < frames; ++k)
        written[k] = lineSample(input[k], in[k], feedback[k], fed[k]);
}

// The outputs: the dry input plus the wet sums; their peaks join the
// meters'. What is read is the stretch's own copy of the input and its wet
// sums, which the host's outputs never share.
template <class Values>
[[gnu::noinline]] TESSAVANE_HOT_PATH void
mixOutputs(const float* __restrict input, const float* __restrict wetLeft, const float* __restrict wetRight, Values dry,
           Values wet, float* left, float* right, std::uint64_t frames, PeakMeters& meters)
{
    std::uint32_t peakLeft = meters.left;
    std::uint32_t peakRight = meters.right;
    // No reset fade runs here: the wet factor is the wet gain.
    for (std::uint64_t k = 0; k < frames; ++k) {
        const float l = mixOutput(input[k], dry[k], wetLeft[k], wet[k]);
        const float r = mixOutput(input[k], dry[k], wetRight[k], wet[k]);
        left[k] = l;
        right[k] = r;
        peakLeft = peakBits(peakLeft, l);
        peakRight = peakBits(peakRight, r);
    }
    meters.left = peakLeft;
    meters.right = peakRight;
}

// A tap is skipped from the frame after its level reaches 0 with the target
// at 0: how many frames it still runs, at most `frames`.
std::uint64_t framesBeforeSilence(SmoothedValue level, std::uint64_t frames)
{
    if (level.target != 0.0f)
        return frames;
    for (std::uint64_t k = 0; k < frames; ++k) {
        level.step();
        if (level.current == 0.0f)
            return k + 1;
    }
    return frames;
}

} // namespace

void TapDelayEngine::processBlock(const float* input, float* left, float* right, std::uint64_t frames)
{
    std::uint64_t done = 0;
    while (done < frames) {
        const std::uint64_t stretch = settledStretchLength(frames - done);
        if (stretch == 0) {
            // A crossfade or fade ends, or a reset fade runs: this frame
            // goes the plain way.
            processBlockPerSample(input + done, left + done, right + done, 1);
            ++done;
        } else {
            processSettledStretch(input + done, left + done, right + done, stretch);
            done += stretch;
        }
    }
}

// How many frames from here the bulk path may take, or 0 when the next frame
// must go through the per-sample path.
std::uint64_t TapDelayEngine::settledStretchLength(std::uint64_t framesLeft) const
{
    if (resetCountdown != 0 || bypass.isFading())
        return 0;
    const DelayLine& line = *delayLine;
    std::uint64_t limit = std::min(framesLeft, maxStretch);
    // A head fade may run through the stretch but not end in it: its end
    // may start a parked fade.
    for (const DelayHead& head : line.heads)
        if (head.fading)
            limit = std::min(limit, line.fadeLength - 1 - head.fadeCounter);
    const auto limitToHead = [&line, &limit](std::size_t index) {
        const DelayHead& head = line.heads[index];
        limit = std::min(limit, head.length);
        if (head.fading)
            limit = std::min(limit, head.previousLength);
    };
    limitToHead(feedbackHead);
    bool controlIdle = true;
    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        const TapChannel& channel = taps[tap];
        controlIdle = controlIdle && isIdle(channel);
        if (channel.isSilent())
            continue;
        limitToHead(tap);
        // A module crossfade may run through the stretch but not end in it:
        // its last frame hands the tap over to the new kind.
        if (channel.moduleFadeCounter != 0)
            limit = std::min(limit, channel.moduleFadeCounter - 1);
        limit = framesBeforeSilence(channel.level, limit);
    }
    // While pitch or amount still moves, a stretch ends before the next
    // control step; it may start with one, which runs first.
    if (!controlIdle)
        limit = std::min(limit, controlCountdown == 0 ? controlPeriod : controlCountdown);
    return limit;
}

// The signals of one stretch, on the stack of the audio thread.
struct SettledStretch {
    // What the stretch does with each tap: nothing (its level rests at 0),
    // only move its smoothers and module state (it reads silence into a
    // resting module), or everything.
    enum class Role : std::uint8_t { Silent, Resting, Audible };

    std::uint64_t frames = 0;
    std::array<Role, tapCount> roles{};
    float input[maxStretch]; // the stretch of the host's input
    // Each tap's head signal, in the line itself or in the tap's scratch.
    std::array<const float*, tapCount> heads{};
    float headScratch[tapCount][maxStretch];
    // What each audible tap's modules give: the kind in use, the kind a
    // crossfade leaves, and where the result for the tap's blend lies.
    float modules[tapCount][maxStretch];
    float previousModules[tapCount][maxStretch];
    std::array<const float*, tapCount> processed{};
    float wetLeft[maxStretch];
    float wetRight[maxStretch];
};

TESSAVANE_HOT_PATH void TapDelayEngine::processSettledStretch(const float* input, float* left, float* right,
                                                              std::uint64_t frames)
{
    advanceControlSchedule(frames);

    SettledStretch stretch;
    stretch.frames = frames;
    // Copied first: the outputs may share the input's memory.
    std::copy_n(input, frames, stretch.input);
    readTapHeads(stretch);
    runModules(stretch);
    addTapsToWet(stretch);
    writeLine(stretch);
    writeOutputs(stretch, left, right);
}

// Reads every head a tap that is not silent uses, and sorts the taps into
// their roles. A tap reading silence into a module that rests through it
// adds only zeros, which leave the wet sums as they are (a sum that starts
// at +0 never becomes -0); its module moves on as it would have.
TESSAVANE_INLINE void TapDelayEngine::readTapHeads(SettledStretch& stretch)
{
    const std::uint64_t frames = stretch.frames;
    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        if (taps[tap].isSilent()) {
            stretch.roles[tap] = SettledStretch::Role::Silent;
            continue;
        }
        TapChannel& channel = taps[tap];
        stretch.heads[tap] = delayLine->readStretch(tap, stretch.headScratch[tap], frames);
        // Only a module saves more than the test costs.
        const bool modulated = runsModule(channel.module) && channel.moduleFadeCounter == 0;
        if (modulated && isPositiveZero(stretch.heads[tap], frames) &&
            channel.modules.restsThroughSilence(channel.module, frames)) {
            channel.modules.passSilence(channel.module, frames);
            stretch.roles[tap] = SettledStretch::Role::Resting;
        } else {
            stretch.roles[tap] = SettledStretch::Role::Audible;
        }
    }
}

// The modules of the audible taps: the kind in use, then for the taps in a
// crossfade the kind it leaves, then the crossfade itself.
TESSAVANE_INLINE void TapDelayEngine::runModules(SettledStretch& stretch)
{
    const std::uint64_t frames = stretch.frames;
    std::array<ModuleKind, tapCount> kinds{};
    std::array<ModuleKind, tapCount> leaving{};
    bool anyCrossfade = false;
    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        if (stretch.roles[tap] != SettledStretch::Role::Audible)
            continue;
        kinds[tap] = taps[tap].module;
        if (taps[tap].moduleFadeCounter != 0) {
            leaving[tap] = taps[tap].previousModule;
            anyCrossfade = true;
        }
    }
    runModuleKinds(stretch, kinds, stretch.modules);
    if (anyCrossfade)
        runModuleKinds(stretch, leaving, stretch.previousModules);

    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        // Off passes the head signal on.
        const auto outputOf = [&stretch, tap](ModuleKind kind, float(*outputs)[maxStretch]) -> const float* {
            return runsModule(kind) ? outputs[tap] : stretch.heads[tap];
        };
        const float* current = outputOf(kinds[tap], stretch.modules);
        stretch.processed[tap] = current;
        TapChannel& channel = taps[tap];
        if (stretch.roles[tap] != SettledStretch::Role::Audible || channel.moduleFadeCounter == 0)
            continue;
        // The stretch ends before the crossfade does.
        const float* old = outputOf(leaving[tap], stretch.previousModules);
        float* y = stretch.modules[tap];
        const std::uint64_t fade = channel.moduleFadeCounter;
        for (std::uint64_t k = 0; k < frames; ++k)
            y[k] = crossfadeModules(current[k], old[k], fade - k, moduleFadeLength);
        channel.moduleFadeCounter = fade - frames;
        stretch.processed[tap] = y;
    }
}

// One module kind per tap (none for Off) into outputs, all taps at once.
TESSAVANE_INLINE void TapDelayEngine::runModuleKinds(SettledStretch& stretch,
                                                     const std::array<ModuleKind, tapCount>& kinds,
                                                     float (*outputs)[maxStretchFrames])
{
    std::array<TapModules*, tapCount> modules{};
    for (std::size_t tap = 0; tap < tapCount; ++tap)
        modules[tap] = &taps[tap].modules;
    processModuleLanes(modules, kinds, stretch.heads, outputs, stretch.frames);
}

// Each audible tap's blend of head and module, level and pan, into the wet
// sums. Every tap that is not silent steps its smoothers, audible or not.
TESSAVANE_INLINE void TapDelayEngine::addTapsToWet(SettledStretch& stretch)
{
    const std::uint64_t frames = stretch.frames;
    std::fill_n(stretch.wetLeft, frames, 0.0f);
    std::fill_n(stretch.wetRight, frames, 0.0f);
    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        if (stretch.roles[tap] == SettledStretch::Role::Silent)
            continue;
        TapChannel& channel = taps[tap];
        const bool audible = stretch.roles[tap] == SettledStretch::Role::Audible;
        const float* head = stretch.heads[tap];
        const float* processed = stretch.processed[tap];
        if (channel.mix.isSettled() && channel.level.isSettled() && channel.panLeft.isSettled() &&
            channel.panRight.isSettled()) {
            if (audible)
                meters.taps[tap] = addTap(head, processed, Held{channel.mix.current}, Held{channel.level.current},
                                          Held{channel.panLeft.current}, Held{channel.panRight.current},
                                          stretch.wetLeft, stretch.wetRight, frames, meters.taps[tap]);
            continue;
        }
        float mix[maxStretch];
        float level[maxStretch];
        float panLeft[maxStretch];
        float panRight[maxStretch];
        stepInto(channel.mix, mix, frames);
        stepInto(channel.level, level, frames);
        stepInto(channel.panLeft, panLeft, frames);
        stepInto(channel.panRight, panRight, frames);
        if (audible)
            meters.taps[tap] = addTap<const float*>(head, processed, mix, level, panLeft, panRight, stretch.wetLeft,
                                                    stretch.wetRight, frames, meters.taps[tap]);
    }
}

// The input and the feedback head into the line, and the head fades on.
// Bypassed, the line takes the input shut off.
TESSAVANE_INLINE void TapDelayEngine::writeLine(SettledStretch& stretch)
{
    const std::uint64_t frames = stretch.frames;
    float fedScratch[maxStretch];
    float written[maxStretch];
    const float* fed = delayLine->readStretch(feedbackHead, fedScratch, frames);
    if (bypass.isBypassed()) {
        float in[maxStretch];
        float feedback[maxStretch];
        stepInto(inputGain, in, frames);
        stepInto(feedbackGain, feedback, frames);
        limitWritten<ShutInput, const float*>(ShutInput{stretch.input}, fed, in, feedback, written, frames);
    } else if (inputGain.isSettled() && feedbackGain.isSettled()) {
        limitWritten(stretch.input, fed, Held{inputGain.current}, Held{feedbackGain.current}, written, frames);
    } else {
        float in[maxStretch];
        float feedback[maxStretch];
        stepInto(inputGain, in, frames);
        stepInto(feedbackGain, feedback, frames);
        limitWritten<const float*, const float*>(stretch.input, fed, in, feedback, written, frames);
    }
    delayLine->pushStretch(written, frames);
    delayLine->advanceFadesBy(frames);
}

// The outputs and their peaks. Bypassed, the dry gain goes on gliding
// unheard while the dry signal passes at unity.
TESSAVANE_INLINE void TapDelayEngine::writeOutputs(SettledStretch& stretch, float* left, float* right)
{
    const std::uint64_t frames = stretch.frames;
    const bool bypassed = bypass.isBypassed();
    if (!bypassed && dryGain.isSettled() && wetGain.isSettled()) {
        mixOutputs(stretch.input, stretch.wetLeft, stretch.wetRight, Held{dryGain.current}, Held{wetGain.current}, left,
                   right, frames, meters);
    } else {
        float dry[maxStretch];
        float wet[maxStretch];
        stepInto(dryGain, dry, frames);
        stepInto(wetGain, wet, frames);
        if (bypassed)
            for (std::uint64_t k = 0; k < frames; ++k)
                dry[k] = bypassDryGain(dry[k], 1.0f);
        mixOutputs<const float*>(stretch.input, stretch.wetLeft, stretch.wetRight, dry, wet, left, right, frames,
                                 meters);
    }
}

} // namespace tessavane

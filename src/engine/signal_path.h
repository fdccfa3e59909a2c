#pragma once

#include "dsp/hot_path.h"
#include "engine/delay_line.h"

namespace tessavane {

// The formulas of one frame's signal path, shared by the frame-by-frame path
// and the bulk path, so the two cannot drift apart by a single operation.

// A tap's echo: the blend of its head signal and its module's output, at
// the tap's level.
TESSAVANE_INLINE float blendTap(float head, float processed, float mix, float level)
{
    const float echo = head + (processed - head) * mix;
    return echo * level;
}

// What the line stores: the input and the fed-back head, limited.
TESSAVANE_INLINE float lineSample(float input, float inputGain, float feedbackGain, float fed)
{
    return limitForLine(input * inputGain + feedbackGain * fed);
}

// One output: the dry input plus a wet sum. `wetFactor` is the wet gain,
// times the reset fade while one runs.
TESSAVANE_INLINE float mixOutput(float input, float dryGain, float wetSum, float wetFactor)
{
    return input * dryGain + wetSum * wetFactor;
}

// What enters the line: the input, faded out as the bypass fades in
// (`bypassed` 0..1). At 0 this is the input itself, to the bit.
TESSAVANE_INLINE float bypassLineInput(float input, float bypassed)
{
    return input * (1.0f - bypassed);
}

// The dry gain on its way to unity as the bypass fades in: the dry gain
// itself at 0 and exactly 1 at 1.
TESSAVANE_INLINE float bypassDryGain(float dryGain, float bypassed)
{
    return dryGain * (1.0f - bypassed) + bypassed;
}

} // namespace tessavane

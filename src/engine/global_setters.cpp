#include "engine/tap_delay_engine.h"
#include "params/control_laws.h"
#include "params/control_table.h"

namespace tessavane {

// The input gain scales only what enters the delay line; the dry path does
// not pass through it.
void TapDelayEngine::setInput(float value)
{
    inputGain.target = percentToUnit(clampToRow(InputRow, value));
}

void TapDelayEngine::setFeedback(float value)
{
    feedbackGain.target = percentToUnit(clampToRow(FeedbackRow, value));
}

// Equal-power crossfade between the dry input and the taps.
void TapDelayEngine::setMix(float value)
{
    const float v = clampToRow(MixRow, value) * 0.02f;
    const float angle = v * 0.7853982f;
    ::sincosf(angle, &wetGain.target, &dryGain.target);
}

void TapDelayEngine::setTempo(float value)
{
    tempo = clampToRow(TempoRow, value);
    updateTapHeads(0);
    updateFeedbackHead();
}

void TapDelayEngine::setFbTime(float value)
{
    feedbackTimeIndex = controlIndex(value, lastStepOf(FbTimeRow));
    updateFeedbackHead();
}

} // namespace tessavane

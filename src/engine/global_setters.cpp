#include "engine/note_division.h"
#include "engine/tap_delay_engine.h"
#include "params/control_laws.h"

namespace tessavane {

// The input gain scales only what enters the delay line; the dry path does
// not pass through it.
void TapDelayEngine::setInput(float value)
{
    inputGain.target = percentToUnit(value);
}

void TapDelayEngine::setFeedback(float value)
{
    feedbackGain.target = percentToUnit(value);
}

// Equal-power crossfade between the dry input and the taps.
void TapDelayEngine::setMix(float value)
{
    if (value < 0.0f) {
        dryGain.target = 1.0f;
        wetGain.target = 0.0f;
        return;
    }
    const float v = (value > 100.0f ? 100.0f : value) * 0.02f;
    const float angle = v * 0.7853982f;
    ::sincosf(angle, &wetGain.target, &dryGain.target);
}

void TapDelayEngine::setTempo(float value)
{
    tempo = value < 40.0f ? 40.0f : (value > 300.0f ? 300.0f : value);
    if (!delayLine)
        return;
    updateTapHeads(1);
    updateFeedbackHead();
}

void TapDelayEngine::setFbTime(float value)
{
    feedbackTimeIndex = controlIndex(value, lastFeedbackTimeRow);
    if (!delayLine)
        return;
    updateFeedbackHead();
}

} // namespace tessavane

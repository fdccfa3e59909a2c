#include "engine/note_division.h"
#include "engine/tap_delay_plugin.h"
#include "params/control_laws.h"

namespace tessavane {

// The input gain scales only what enters the delay line; the dry path does
// not pass through it.
void TapDelayPlugin::setInput(float x)
{
    inputGain.target = percentToUnit(x);
}

void TapDelayPlugin::setFeedback(float x)
{
    feedbackGain.target = percentToUnit(x);
}

// Equal-power crossfade between the dry input and the taps.
void TapDelayPlugin::setMix(float x)
{
    if (x < 0.0f) {
        dryGain.target = 1.0f;
        wetGain.target = 0.0f;
        return;
    }
    const float v = (x > 100.0f ? 100.0f : x) * 0.02f;
    const float angle = v * 0.7853982f;
    ::sincosf(angle, &wetGain.target, &dryGain.target);
}

void TapDelayPlugin::setTempo(float x)
{
    tempo = x < 40.0f ? 40.0f : (x > 300.0f ? 300.0f : x);
    if (!delayLine)
        return;
    updateTapHeads(1);
    updateFeedbackHead();
}

void TapDelayPlugin::setFbTime(float x)
{
    feedbackTimeIndex = controlIndex(x, lastFeedbackTimeRow);
    if (!delayLine)
        return;
    updateFeedbackHead();
}

} // namespace tessavane

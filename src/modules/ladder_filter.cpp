#include "modules/ladder_filter.h"

#include <algorithm>

#include "engine/silence.h"

namespace tessavane {

void LadderFilter::updateCoefficients(float frequency, float amount, float a, float sampleRate)
{
    // Angular frequency of the note, held within 10 Hz .. fs/6 (where the
    // pole comes out at exactly 0.5).
    float w = 0.0f;
    if (frequency < 10.0f) {
        w = 62.831856f / sampleRate;
    } else {
        const float limit = sampleRate * 0.16666667f;
        w = std::min(frequency, limit) * 6.2831855f / sampleRate;
    }

    // Each stage lags by phi at w, so four stages plus the one-sample delay of
    // the feedback path make half a cycle and the loop resonates at the note.
    const float phi = (3.1415927f - w) * 0.25f;
    const float g = std::sin(phi) / std::sin(w + phi);
    for (LadderStage& stage : stages)
        stage.pole = g;

    // (1 + g X^2)^2 undoes the four stages' combined attenuation at w, so the
    // loop gain at the note equals the amount once divided by the "4 pole lp"
    // feedback scale (1.7): 100 % is the edge of self-oscillation.
    const float x = std::sin(w + phi) / std::cos(phi + w * 0.5f);
    const float inverseStageGain = 1.0f + g * (x * x);
    const float kRaw = inverseStageGain * inverseStageGain * amount;
    const float k = kRaw * 0.58823526f;
    resonance = k > 0.0f ? k : 0.0f;

    // Make-up gain for the level the feedback takes away; above 30 % an
    // attenuation of 10^(-0.65 a^2), up to 13 dB, tames the resonant peak.
    outputGain = (kRaw + 1.0f) / (0.5f * resonance + 1.0f);
    if (a > 0.0f)
        outputGain *= std::exp(-1.4966804f * (a * a));
}

void LadderFilter::clear()
{
    feedbackSample = 0.0f;
    for (LadderStage& stage : stages)
        stage.state = 0.0f;
}

bool LadderFilter::isAtRest() const
{
    if (!isPositiveZero(feedbackSample))
        return false;
    for (const LadderStage& stage : stages)
        if (!isPositiveZero(stage.state))
            return false;
    return true;
}

} // namespace tessavane

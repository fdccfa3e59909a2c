#include <cmath>

#include "engine/note_division.h"
#include "engine/tap_delay_engine.h"
#include "params/control_laws.h"

namespace tessavane {

namespace {

struct TapDefaults {
    float level;
    float pan;
};

// The port defaults of each tap, brought in as the setters would bring them.
constexpr std::array<TapDefaults, tapCount> tapDefaults{{
    {0.8f, -0.5f},
    {0.65f, 0.5f},
    {0.5f, -0.25f},
    {0.0f, 0.25f},
}};

std::uint64_t samplesAtLeastOne(float samples)
{
    const auto count = static_cast<std::uint64_t>(samples);
    return count == 0 ? 1 : count;
}

} // namespace

TapDelayEngine::TapDelayEngine()
{
    wavetables.fill();
    for (WavetableOscillator& oscillator : oscillators)
        oscillator.setUp(wavetables, ringWaveIds);

    inputGain.target = 1.0f;
    feedbackGain.target = 0.35f;
    dryGain.target = 0.70710677f;
    wetGain.target = 0.70710677f;

    for (std::size_t i = 0; i < tapCount; ++i) {
        TapChannel& tap = taps[i];
        tap.level.target = tapDefaults[i].level;
        tap.pan = tapDefaults[i].pan;
        const GainPair gains = equalPowerPan(tap.pan);
        tap.panLeft.target = gains.first;
        tap.panRight.target = gains.second;
        tap.mix.target = 1.0f;
        tap.pitch.target = 69.0f;
        tap.amount.target = 0.5f;
        tap.combs[1].halfPeriod = true;
    }
    prepare(48000.0f);
}

void TapDelayEngine::prepare(float rate)
{
    if (!delayLine || rate != sampleRate) {
        sampleRate = rate;
        // The new line is in place before the old one goes.
        auto line = std::make_unique<DelayLine>(rate);
        delayLine = std::move(line);
    }
    delayLine->retime(rate);
    moduleFadeLength = samplesAtLeastOne(std::fma(rate, 0.010000001f, 0.5f));
    resetFadeLength = samplesAtLeastOne(std::fma(rate, 0.0050000004f, 0.5f));

    for (SmoothedValue* gain : {&inputGain, &feedbackGain, &dryGain, &wetGain})
        gain->retime(rate);
    for (TapChannel& tap : taps) {
        for (SmoothedValue* value : {&tap.level, &tap.panLeft, &tap.panRight, &tap.mix})
            value->retime(rate);
        // Stepped once per control period.
        tap.pitch.retime(rate * 0.0625f);
        tap.amount.retime(rate * 0.0625f);
        tap.combs[0].setSampleRate(rate);
        tap.combs[1].setSampleRate(rate);
    }
    resetEngine();
}

void TapDelayEngine::resetEngine()
{
    resetCountdown = 0;

    delayLine->clear();
    setAllHeadsNow();

    for (SmoothedValue* gain : {&inputGain, &feedbackGain, &dryGain, &wetGain})
        gain->jump();
    for (std::size_t i = 0; i < tapCount; ++i) {
        TapChannel& tap = taps[i];
        tap.previousModule = tap.module;
        tap.moduleFadeCounter = 0;
        for (SmoothedValue* value : {&tap.level, &tap.panLeft, &tap.panRight, &tap.mix, &tap.pitch, &tap.amount})
            value->jump();
        clearModuleState(i, tap.module);
        updateModuleCoefficients(i);
    }
    controlCountdown = 0;
}

void TapDelayEngine::startResetFade()
{
    if (resetCountdown == 0)
        resetCountdown = resetFadeLength;
}

std::uint64_t TapDelayEngine::delayLengthFor(double beats) const
{
    const double samples =
        beats * 60.0 / static_cast<double>(tempo) * static_cast<double>(sampleRate) + 0.5;
    const std::uint64_t maxLength = delayLine->maxLength;
    // Written so that anything not below the capacity (NaN included) is
    // held at the capacity before the conversion.
    if (!(samples < static_cast<double>(maxLength)))
        return maxLength;
    const auto count = static_cast<std::uint64_t>(samples);
    return count == 0 ? 1 : count;
}

namespace {

double tapBeats(const std::array<TapChannel, tapCount>& taps, std::size_t lastTap)
{
    double beats = 0.0;
    for (std::size_t i = 0; i <= lastTap; ++i)
        beats += NoteDivisionTable[taps[i].timeIndex].beats;
    return beats;
}

double feedbackBeats(std::uint64_t row)
{
    return NoteDivisionTable[row > lastFeedbackTimeRow ? lastFeedbackTimeRow : row].beats;
}

} // namespace

void TapDelayEngine::updateTapHeads(std::size_t firstTap)
{
    if (!delayLine)
        return;
    for (std::size_t i = firstTap - 1; i < tapCount; ++i)
        delayLine->requestLength(i, delayLengthFor(tapBeats(taps, i)));
}

void TapDelayEngine::updateFeedbackHead()
{
    if (!delayLine)
        return;
    delayLine->requestLength(feedbackHead, delayLengthFor(feedbackBeats(feedbackTimeIndex)));
}

void TapDelayEngine::setAllHeadsNow()
{
    for (std::size_t i = 0; i < tapCount; ++i)
        delayLine->setLengthNow(i, delayLengthFor(tapBeats(taps, i)));
    delayLine->setLengthNow(feedbackHead, delayLengthFor(feedbackBeats(feedbackTimeIndex)));
}

} // namespace tessavane

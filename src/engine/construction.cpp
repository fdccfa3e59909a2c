#include <cmath>
#include <string_view>

#include "engine/tap_delay_engine.h"
#include "params/control_laws.h"
#include "params/control_table.h"
#include "params/note_division.h"

namespace tessavane {

namespace {

// The start values come from the controls' declared defaults. Percentages
// are divided by 100, not multiplied by 0.01 as the setters do: a host that
// sends the defaults moves the engine by the last bit at most (80 % starts at
// 0.8, where the setter gives 0.79999995), and these are the values the
// plug-in has always started from.
consteval float defaultOf(std::string_view symbol)
{
    for (const ControlSpec& control : ControlTable)
        if (symbol == control.symbol)
            return control.defaultValue;
    throw "no control has this symbol"; // fails the build when evaluated
}

constexpr float tapDefault(std::size_t tap, TapControl control)
{
    return ControlTable[tapControlRow(tap, control)].defaultValue;
}

float startUnit(float percent)
{
    return percent / 100.0f;
}

// 10 ms and 5 ms, each written as the float just above it, as these lengths
// have always been computed; at every whole or half-hertz rate up to 768 kHz
// the length is the same as with 0.01f and 0.005f.
constexpr float moduleFadeSeconds = 0.010000001f;
constexpr float resetFadeSeconds = 0.0050000004f;
// Long enough for a bypass switch not to click.
constexpr float bypassFadeSeconds = 0.02f;

std::uint64_t samplesAtLeastOne(float samples)
{
    const auto count = static_cast<std::uint64_t>(samples);
    return count == 0 ? 1 : count;
}

} // namespace

TapDelayEngine::TapDelayEngine()
{
    wavetables.fill();
    for (TapChannel& channel : taps)
        channel.modules.ring.oscillator.setUp(wavetables, ringWaveIds);

    // The percentages start from their defaults divided by 100 (see
    // startUnit) and the mix from square roots, so they are written here;
    // every other control starts through its setter, which gives exactly
    // its default. No delay line exists yet, so no head moves.
    inputGain.target = startUnit(defaultOf("input"));
    feedbackGain.target = startUnit(defaultOf("feedback"));
    // Equal power as square roots, so that the default midpoint starts both
    // gains at exactly the root of one half.
    const float wet = startUnit(defaultOf("mix"));
    dryGain.target = std::sqrt(1.0f - wet);
    wetGain.target = std::sqrt(wet);
    setTempo(defaultOf("tempo"));
    setFbTime(defaultOf("fbTime"));

    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        TapChannel& channel = taps[tap];
        setTapTime(tap, tapDefault(tap, TapTime));
        channel.level.target = startUnit(tapDefault(tap, TapLevel));
        setTapPan(tap, tapDefault(tap, TapPan));
        setTapModule(tap, tapDefault(tap, TapModule));
        channel.previousModule = channel.module;
        setTapNote(tap, tapDefault(tap, TapNote));
        setTapOctave(tap, tapDefault(tap, TapOctave));
        channel.mix.target = startUnit(tapDefault(tap, TapMix));
        channel.amount.target = startUnit(tapDefault(tap, TapAmount));
    }
    prepare(48000.0f);
}

void TapDelayEngine::prepare(float rate)
{
    if (!delayLine || rate != sampleRate) {
        // A new line is in place before the old one goes.
        if (!delayLine || !delayLine->reshape(rate))
            delayLine = std::make_unique<DelayLine>(rate);
        sampleRate = rate;
    }
    delayLine->retime(rate);
    moduleFadeLength = samplesAtLeastOne(std::fma(rate, moduleFadeSeconds, 0.5f));
    resetFadeLength = samplesAtLeastOne(std::fma(rate, resetFadeSeconds, 0.5f));
    bypass.length = samplesAtLeastOne(std::fma(rate, bypassFadeSeconds, 0.5f));

    for (SmoothedValue* gain : {&inputGain, &feedbackGain, &dryGain, &wetGain})
        gain->retime(rate);
    for (TapChannel& channel : taps) {
        for (SmoothedValue* value : {&channel.level, &channel.panLeft, &channel.panRight, &channel.mix})
            value->retime(rate);
        // Stepped once per control period.
        channel.pitch.retime(rate * 0.0625f);
        channel.amount.retime(rate * 0.0625f);
        for (CombResonator& comb : channel.modules.combs)
            comb.setSampleRate(rate);
    }
    resetEngine();
}

void TapDelayEngine::resetEngine()
{
    resetCountdown = 0;
    bypass.settle();
    meters.clear();

    delayLine->clear();
    setAllHeadsNow();

    for (SmoothedValue* gain : {&inputGain, &feedbackGain, &dryGain, &wetGain})
        gain->jump();
    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        TapChannel& channel = taps[tap];
        channel.previousModule = channel.module;
        channel.moduleFadeCounter = 0;
        for (SmoothedValue* value :
             {&channel.level, &channel.panLeft, &channel.panRight, &channel.mix, &channel.pitch, &channel.amount})
            value->jump();
        channel.modules.clear(channel.module);
        updateModuleCoefficients(tap);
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
    const double samples = beats * 60.0 / static_cast<double>(tempo) * static_cast<double>(sampleRate) + 0.5;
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
    return cumulativeBeats(lastTap, [&taps](std::size_t tap) { return taps[tap].timeIndex; });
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
    for (std::size_t tap = firstTap; tap < tapCount; ++tap)
        delayLine->requestLength(tap, delayLengthFor(tapBeats(taps, tap)));
}

void TapDelayEngine::updateFeedbackHead()
{
    if (!delayLine)
        return;
    delayLine->requestLength(feedbackHead, delayLengthFor(feedbackBeats(feedbackTimeIndex)));
}

void TapDelayEngine::setAllHeadsNow()
{
    for (std::size_t tap = 0; tap < tapCount; ++tap)
        delayLine->setLengthNow(tap, delayLengthFor(tapBeats(taps, tap)));
    delayLine->setLengthNow(feedbackHead, delayLengthFor(feedbackBeats(feedbackTimeIndex)));
}

} // namespace tessavane

#include "modules/comb_resonator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/silence.h"
#include "params/control_laws.h"

namespace tessavane {

namespace {

// Loss-filter gain wanted at the fundamental, G = 0.999, and the constants
// derived from it: G^2, (1 - G^2)^2 and 1 / (1 - G^2).
constexpr double lossTargetSquared = 0.9980010257234575;
constexpr double lossDiscriminantFloor = 3.995898158278602e-6;
constexpr double lossPoleScale = 500.25656244543484;
// b above this would give a pole beyond 0.5.
constexpr double lossPoleLimitB = 0.000999487138271249;

// Phase delay in samples of the allpass (x + z^-1) / (1 + x z^-1) at w, whose
// unit phasor e^-jw is (cosW, -sinW). The response is the numerator times the
// conjugate of the denominator over the denominator's squared magnitude.
double allpassPhaseDelay(double x, double w, double sinW, double cosW)
{
    const double numRe = x + cosW;
    const double numIm = -sinW;
    const double denRe = 1.0 + x * cosW;
    const double denIm = -x * sinW;
    const double norm = denRe * denRe + denIm * denIm;
    const double re = (numRe * denRe + numIm * denIm) / norm;
    const double im = (numIm * denRe - numRe * denIm) / norm;
    return -std::atan2(im, re) / w;
}

// First-order allpass coefficient whose low-frequency delay is `delay`.
double allpassCoefficientFor(double delay)
{
    return (1.0 - delay) / (1.0 + delay);
}

} // namespace

void CombResonator::setSampleRate(float rate)
{
    sampleRate = rate;
    retune();
}

void CombResonator::setFrequency(float f)
{
    frequency = f;
    retune();
}

void CombResonator::setDecay(float seconds)
{
    decayTime = seconds;
    updateLoopGain();
}

void CombResonator::retune()
{
    const double fs = sampleRate;
    // The half-period loop runs twice per period of the note.
    const double r = halfPeriod ? fs / 2.0 : fs;

    // Keep the loop between 4 and 8189 samples so it fits the buffer.
    double fU = frequency;
    if (fU < r * 0.00012211503236048357)
        fU = r * 0.00012211503236048357;
    else if (fU > r * 0.25)
        fU = r * 0.25;
    tunedFrequency = static_cast<float>(fU);

    const double w = 6.283185307179586 * fU / fs;
    const double s = std::sin(w);
    const double c = std::cos(w);

    // Pole of the loss filter for a gain of G at w, from
    // (1 - p)^2 = G^2 (1 - 2 p cos w + p^2). Low notes would need p > 0.5;
    // there the pole is held at 0.5 and the filter damps less than G.
    double b = 1.0 - c * lossTargetSquared;
    if (b * b >= lossDiscriminantFloor)
        b = b - std::sqrt(b * b - lossDiscriminantFloor);
    double p = b * lossPoleScale;
    double n = 0.0;
    if (p < 0.0) {
        p = 0.0;
        n = 1.0;
    } else if (b > lossPoleLimitB) {
        p = 0.5;
        n = 0.5;
    } else {
        n = 1.0 - p;
    }
    lossPole = static_cast<float>(p);

    // Whole samples of delay, leaving the allpass between about 0.5 and 1.5
    // samples, where a first-order allpass is most accurate.
    const double lossDelay = std::atan2(s * p, 1.0 - p * c) / w;
    const double d = r / fU - lossDelay;
    const double whole = std::floor(d - 0.5);
    const std::uint64_t count = whole > 0.0 ? static_cast<std::uint64_t>(whole) : 0;
    delayInteger = count == 0 ? 1 : count;
    const double fraction = d - static_cast<double>(delayInteger);

    // The textbook coefficient is exact only at DC; two corrections shift the
    // design delay by the error the allpass actually makes at w.
    const double x0 = allpassCoefficientFor(fraction);
    const double delay1 = 2.0 * fraction - allpassPhaseDelay(x0, w, s, c);
    const double x1 = allpassCoefficientFor(delay1);
    const double delay2 = delay1 + (fraction - allpassPhaseDelay(x1, w, s, c));
    allpassCoefficient = static_cast<float>(allpassCoefficientFor(delay2));

    const double ps = p * s;
    const double pc = 1.0 - p * c;
    lossGain = static_cast<float>(n / std::sqrt(ps * ps + pc * pc));

    updateLoopGain();
}

void CombResonator::updateLoopGain()
{
    if (!(decayTime > 0.0f)) {
        loopGain = 0.0f;
        outputGain = 1.0f;
        return;
    }
    // Per-pass gain for -60 dB in decayTime seconds; the half-period loop
    // passes twice per period and so needs only half the exponent. The loss
    // filter's own attenuation at the fundamental is taken back out.
    const float exponent = halfPeriod ? -3.4538777f : -6.9077554f;
    float g = std::exp(exponent / (decayTime * tunedFrequency)) / lossGain;
    // Long decays on high notes would come out at or above 1; the cap keeps
    // every loop strictly decaying. 0.003976256 is the formula below at the cap.
    if (g > 0.9995f) {
        g = 0.9995f;
        outputGain = 0.003976256f;
    } else {
        outputGain = std::sqrt((1.0f - g) * std::sqrt(1.0f - g * g));
    }
    loopGain = halfPeriod ? -g : g;
}

void CombResonator::clear()
{
    buffer.fill(0.0f);
    writeIndex = 0;
    allpassState = 0.0f;
    lossState = 0.0f;
}

bool CombResonator::restsThroughSilence(std::uint64_t frames) const
{
    if (!isPositiveZero(allpassState) || !isPositiveZero(lossState))
        return false;
    // Frame k reads positions writeIndex + k - N and one before it; those
    // from before the first frame run from writeIndex - N - 1 up to either
    // the last frame's reads or the position just written.
    constexpr std::uint64_t mask = combBufferSize - 1;
    const std::uint64_t first = (writeIndex - delayInteger - 1) & mask;
    const std::uint64_t count = std::min(frames, delayInteger) + 1;
    const std::uint64_t beforeWrap = std::min(count, combBufferSize - first);
    return isPositiveZero(buffer.data() + first, beforeWrap) && isPositiveZero(buffer.data(), count - beforeWrap);
}

void CombResonator::passSilence(std::uint64_t frames)
{
    constexpr std::uint64_t mask = combBufferSize - 1;
    const std::uint64_t count = std::min(frames, combBufferSize);
    const std::uint64_t beforeWrap = std::min(count, combBufferSize - writeIndex);
    std::fill_n(buffer.data() + writeIndex, beforeWrap, 0.0f);
    std::fill_n(buffer.data(), count - beforeWrap, 0.0f);
    writeIndex = (writeIndex + frames) & mask;
}

TESSAVANE_HOT_PATH void processCombLanes(const std::array<CombResonator*, laneCount>& combs,
                                         const std::array<float, laneCount>& gains, const float (*in)[laneCount],
                                         float (*out)[laneCount], std::uint64_t frames)
{
    // A lane without a resonator reads and writes one zero of its own, with
    // every coefficient at zero.
    float idle[laneCount] = {};
    std::array<float*, laneCount> buffer{};
    std::array<std::uint64_t, laneCount> mask{}, delay{}, writeIndex{};
    Lanes allpassCoefficient{}, allpassState{}, lossPole{}, lossComplement{}, lossState{}, loopGain{}, scale{};
    for (std::size_t lane = 0; lane < laneCount; ++lane) {
        CombResonator* comb = combs[lane];
        if (comb == nullptr) {
            buffer[lane] = &idle[lane];
            continue;
        }
        buffer[lane] = comb->buffer.data();
        mask[lane] = combBufferSize - 1;
        delay[lane] = comb->delayInteger;
        writeIndex[lane] = comb->writeIndex;
        allpassCoefficient[lane] = comb->allpassCoefficient;
        allpassState[lane] = comb->allpassState;
        lossPole[lane] = comb->lossPole;
        lossComplement[lane] = 1.0f - comb->lossPole;
        lossState[lane] = comb->lossState;
        loopGain[lane] = comb->loopGain;
        scale[lane] = gains[lane] * comb->outputGain;
    }
    for (std::uint64_t k = 0; k < frames; ++k) {
        Lanes x0, x1, x;
        for (std::size_t lane = 0; lane < laneCount; ++lane) {
            const std::uint64_t i = writeIndex[lane];
            x0[lane] = buffer[lane][(i - delay[lane]) & mask[lane]];
            x1[lane] = buffer[lane][(i - delay[lane] - 1) & mask[lane]];
        }
        std::memcpy(&x, in[k], sizeof x);
        const Lanes w =
            combLoop(x, x0, x1, allpassCoefficient, allpassState, lossPole, lossComplement, lossState, loopGain);
        for (std::size_t lane = 0; lane < laneCount; ++lane) {
            buffer[lane][writeIndex[lane]] = w[lane];
            writeIndex[lane] = (writeIndex[lane] + 1) & mask[lane];
        }
        const Lanes v = scale * w;
        std::memcpy(out[k], &v, sizeof v);
    }
    for (std::size_t lane = 0; lane < laneCount; ++lane) {
        CombResonator* comb = combs[lane];
        if (comb == nullptr)
            continue;
        comb->writeIndex = writeIndex[lane];
        comb->allpassState = allpassState[lane];
        comb->lossState = lossState[lane];
        for (std::uint64_t k = 0; k < frames; ++k)
            out[k][lane] = softClip(out[k][lane]);
    }
}

float tuneComb(CombResonator& comb, float ratio, float frequency, float amount, float a)
{
    const float decay = combDecaySeconds(amount);
    // Notes above MIDI 108 ring at the top C instead.
    const float tuned = ratio > 9.513657f ? 4186.009f : frequency;
    const float above = a > 0.0f ? a : 0.0f;

    comb.setFrequency(tuned);
    comb.setDecay(decay);

    const float baseDb = comb.halfPeriod ? 5.0f : 3.0f;
    return std::exp((baseDb + 11.0f * above * std::sqrt(above)) * 0.05f * 2.3025851f);
}

} // namespace tessavane

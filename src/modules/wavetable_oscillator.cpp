#include "modules/wavetable_oscillator.h"

namespace tessavane {

namespace {

constexpr double inverseCycleLength = 0.00048828125; // 1/2048, exact
// Below this mean square the mix is treated as silent rather than scaled up.
constexpr double silentEnergy = 1e-12;

// Mean squares and cross term of two levels over one cycle (the guard sample
// is not part of the cycle).
PairEnergy measurePair(const WavetableLevel& a, const WavetableLevel& b)
{
    double sumA = 0.0;
    double sumB = 0.0;
    double sumCross = 0.0;
    for (std::size_t k = 0; k < wavetableCycleLength; ++k) {
        const double x = a.samples[k];
        const double y = b.samples[k];
        sumA += x * x;
        sumB += y * y;
        sumCross += x * y;
    }
    return {sumA * inverseCycleLength, sumB * inverseCycleLength, sumCross * inverseCycleLength};
}

} // namespace

void WavetableOscillator::setUp(const WavetableCache& cache, const std::array<WaveShape, 3>& ids)
{
    *this = WavetableOscillator{};
    for (std::size_t i = 0; i < waves.size(); ++i) {
        waves[i] = cache.findWavetable(ids[i]);
        if (waves[i] == nullptr)
            return;
    }
    levelCount = std::min({waves[0]->levels.size(), waves[1]->levels.size(), waves[2]->levels.size()});
    // A wave without levels leaves nothing to play.
    if (levelCount == 0)
        return;

    pairEnergy.resize(2 * levelCount);
    for (std::uint64_t p = 0; p < 2; ++p) {
        for (std::uint64_t l = 0; l < levelCount; ++l)
            pairEnergy[p * levelCount + l] = measurePair(waves[p]->levels[l], waves[p + 1]->levels[l]);
    }
    ready = true;

    // Start at the origin of the crossfade: wave 0 alone at level 0.
    morph = 0.0f;
    updateGain();
}

void WavetableOscillator::selectLevel(double increment)
{
    if (!ready)
        return;
    // A level fits when twice the increment stays below its bandLimit; the
    // first fit from level 0 keeps the most harmonics, and the last level is
    // the fallback for the highest frequencies.
    const float limit = static_cast<float>(2.0 * increment);
    const std::vector<WavetableLevel>& levels = waves[0]->levels;
    std::uint64_t chosen = levels.size() - 1;
    for (std::uint64_t l = 0; l < levels.size(); ++l) {
        if (levels[l].bandLimit > limit) {
            chosen = l;
            break;
        }
    }
    chosen = std::min(chosen, levelCount - 1);
    if (chosen != levelIndex) {
        levelIndex = chosen;
        updateGain();
    }
}

void WavetableOscillator::setMorph(float value)
{
    // Written so that NaN fails the first test and lands on 0.
    const float clamped = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
    if (clamped != morph) {
        morph = clamped;
        if (ready)
            updateGain();
    } else if (!gainValid && ready) {
        updateGain();
    }
}

void WavetableOscillator::updateGain()
{
    if (!ready)
        return;
    pair = morph >= 0.5f ? 1 : 0;
    weight = 2.0f * morph - static_cast<float>(pair);
    const PairEnergy& r = pairEnergy[pair * levelCount + levelIndex];
    const double w = weight;
    const double keep = 1.0 - w;
    // Mean square of (1 - w)·a + w·b.
    const double energy = r.energyA * (keep * keep) + w * (w * r.energyB + 2.0 * keep * r.cross);
    gain = energy > silentEnergy ? static_cast<float>(static_cast<double>(0.57f) / std::sqrt(energy)) : 0.0f;
    gainValid = true;
}

double updateRingModulator(WavetableOscillator& oscillator, float frequency, float amount, float sampleRate)
{
    const float limited = std::min(0.45f * sampleRate, frequency);
    const double increment = static_cast<double>(limited) / static_cast<double>(sampleRate);
    oscillator.selectLevel(increment);
    oscillator.setMorph(0.5f * amount);
    return increment;
}

} // namespace tessavane

#include "wavetable/wavetable.h"

#include <cmath>
#include <utility>

namespace tessavane {

namespace {

constexpr std::size_t cycleLength = wavetableCycleLength;
constexpr std::size_t halfCycle = cycleLength / 2;
constexpr std::size_t nyquistBin = halfCycle;
constexpr std::size_t firstHarmonicLimit = halfCycle;
constexpr double inverseLength = 0.00048828125; // 1/2048, exact
constexpr double twoPi = 6.283185307179586;
constexpr double twiddleStep = 0.0030679615757712823; // 2π/2048

// Reorders both parts into bit-reversed index order, the input order the
// in-place butterflies below expect.
void bitReverse(std::vector<double>& real, std::vector<double>& imag)
{
    std::size_t j = 0;
    for (std::size_t i = 1; i < cycleLength; ++i) {
        std::size_t bit = halfCycle;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(real[i], real[j]);
            std::swap(imag[i], imag[j]);
        }
    }
}

// One butterfly stage of the given size. The twiddle for offset j is entry
// j * stride of the tables; `sineSign` picks the forward (-1) or inverse (+1)
// kernel.
void butterflyStage(std::vector<double>& real, std::vector<double>& imag, const TwiddleTables& twiddles,
                    std::size_t size, double sineSign)
{
    const std::size_t half = size / 2;
    const std::size_t stride = cycleLength / size;
    for (std::size_t start = 0; start < cycleLength; start += size) {
        for (std::size_t j = 0; j < half; ++j) {
            const double wr = twiddles.cosines[j * stride];
            const double wi = sineSign * twiddles.sines[j * stride];
            const std::size_t top = start + j;
            const std::size_t bottom = top + half;
            const double tr = wr * real[bottom] - wi * imag[bottom];
            const double ti = wr * imag[bottom] + wi * real[bottom];
            real[bottom] = real[top] - tr;
            imag[bottom] = imag[top] - ti;
            real[top] += tr;
            imag[top] += ti;
        }
    }
}

// One cycle of the shape in double precision. Unknown ids give silence.
std::vector<double> makeCycle(WaveShape waveId)
{
    std::vector<double> cycle(cycleLength, 0.0);
    for (std::size_t k = 0; k < cycleLength; ++k) {
        const double t = static_cast<double>(k) * inverseLength;
        if (waveId == WaveShape::Sine)
            cycle[k] = std::sin(twoPi * t);
        else if (waveId == WaveShape::Square)
            cycle[k] = k < halfCycle ? 1.0 : -1.0;
    }
    return cycle;
}

struct Spectrum {
    std::vector<double> real;
    std::vector<double> imag;
};

// The cycle's spectrum without its mean and its Nyquist component, which no
// level keeps.
Spectrum analyse(std::vector<double> cycle, const TwiddleTables& twiddles)
{
    Spectrum spectrum{std::move(cycle), std::vector<double>(cycleLength, 0.0)};
    fourierTransform(spectrum.real, spectrum.imag, twiddles, TransformDirection::Forward);
    spectrum.real[0] = spectrum.imag[0] = 0.0;
    spectrum.real[nyquistBin] = spectrum.imag[nyquistBin] = 0.0;
    return spectrum;
}

// The cycle rebuilt from harmonics 1..harmonicLimit only (both the positive
// and the mirrored negative bins, so the result is real).
std::vector<double> bandLimitedCycle(const Spectrum& spectrum, std::size_t harmonicLimit, const TwiddleTables& twiddles)
{
    std::vector<double> real(cycleLength, 0.0);
    std::vector<double> imag(cycleLength, 0.0);
    for (std::size_t m = 1; m <= harmonicLimit; ++m) {
        for (const std::size_t bin : {m, cycleLength - m}) {
            real[bin] = spectrum.real[bin];
            imag[bin] = spectrum.imag[bin];
        }
    }
    fourierTransform(real, imag, twiddles, TransformDirection::Inverse);
    return real;
}

// One scale for every level of a shape, putting level 0 at an RMS of 0.5. A
// cycle without energy keeps scale 0 instead of dividing by a zero RMS.
double normalisingScale(const std::vector<double>& widestCycle)
{
    double sum = 0.0;
    for (const double x : widestCycle)
        sum += x * x;
    const double rms = std::sqrt(sum * inverseLength);
    return rms > 0.0 ? 0.5 / rms : 0.0;
}

} // namespace

TwiddleTables makeTwiddleTables()
{
    TwiddleTables twiddles{std::vector<double>(halfCycle), std::vector<double>(halfCycle)};
    for (std::size_t k = 0; k < halfCycle; ++k) {
        const double angle = static_cast<double>(k) * twiddleStep;
        twiddles.cosines[k] = std::cos(angle);
        twiddles.sines[k] = std::sin(angle);
    }
    return twiddles;
}

void fourierTransform(std::vector<double>& real, std::vector<double>& imag, const TwiddleTables& twiddles,
                      TransformDirection direction)
{
    const double sineSign = direction == TransformDirection::Forward ? -1.0 : 1.0;
    bitReverse(real, imag);
    for (std::size_t size = 2; size <= cycleLength; size *= 2)
        butterflyStage(real, imag, twiddles, size, sineSign);
    if (direction == TransformDirection::Inverse) {
        for (std::size_t k = 0; k < cycleLength; ++k) {
            real[k] *= inverseLength;
            imag[k] *= inverseLength;
        }
    }
}

Wavetable buildWavetable(WaveShape waveId)
{
    const TwiddleTables twiddles = makeTwiddleTables();
    const Spectrum spectrum = analyse(makeCycle(waveId), twiddles);

    // Each level keeps about two thirds of the harmonics of the one before.
    // The equality test would end the sequence at H = 1, but the budget of
    // 16 levels always ends it first, at H = 2.
    std::vector<std::vector<double>> cycles;
    std::vector<float> bandLimits;
    std::size_t harmonicLimit = firstHarmonicLimit;
    for (std::size_t budget = wavetableLevelCount;;) {
        cycles.push_back(bandLimitedCycle(spectrum, harmonicLimit, twiddles));
        bandLimits.push_back(0.6f / static_cast<float>(harmonicLimit));
        const std::size_t next = (4 * harmonicLimit + 3) / 6;
        if (next == harmonicLimit || --budget == 0)
            break;
        harmonicLimit = next;
    }

    const double scale = normalisingScale(cycles.front());
    Wavetable table{waveId, std::vector<WavetableLevel>(cycles.size())};
    for (std::size_t l = 0; l < cycles.size(); ++l) {
        WavetableLevel& level = table.levels[l];
        level.bandLimit = bandLimits[l];
        for (std::size_t k = 0; k < cycleLength; ++k)
            level.samples[k] = static_cast<float>(cycles[l][k] * scale);
        level.samples[cycleLength] = level.samples[0];
    }
    return table;
}

} // namespace tessavane

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace tessavane {

// The shapes a wavetable can be built from, by wave id. `NoShape` marks "no
// wave wanted": the cache never builds it.
enum class WaveShape : std::int32_t { Sine = 0, Square = 4, NoShape = 12 };

inline constexpr std::size_t wavetableCycleLength = 2048;
inline constexpr std::size_t wavetableLevelCount = 16;

// One band-limited copy of a cycle. `samples[2048]` repeats `samples[0]` so
// that linear interpolation can read one past the last cycle sample without
// wrapping. `bandLimit` is 0.6 / H for the highest harmonic H the level keeps.
struct WavetableLevel {
    float bandLimit = 0.0f;
    std::array<float, wavetableCycleLength + 1> samples{};
};

// Levels are stored back to back as one flat run of floats.
static_assert(std::is_standard_layout_v<WavetableLevel>);
static_assert(offsetof(WavetableLevel, samples) == sizeof(float));
static_assert(sizeof(WavetableLevel) == 2050 * sizeof(float));

// All band-limited levels of one shape, level 0 with the most harmonics.
struct Wavetable {
    WaveShape waveId = WaveShape::NoShape;
    std::vector<WavetableLevel> levels;
};

// Builds the 16 levels of a wave id. Ids without a shape give a cycle without
// energy, hence silent levels. Allocates; throws std::bad_alloc with nothing
// held when memory runs out.
Wavetable buildWavetable(WaveShape waveId);

// The 2048-point transform the builder works with, offered so it can be
// checked on its own. Twiddle factors for k = 0..1023: cos and sin of
// k * 2π / 2048.
struct TwiddleTables {
    std::vector<double> cosines;
    std::vector<double> sines;
};

enum class TransformDirection { Forward, Inverse };

TwiddleTables makeTwiddleTables();

// In-place complex transform of 2048 points. Forward uses the kernel
// e^(-2πi nk/2048) without scaling; Inverse uses e^(+2πi nk/2048) and scales
// by 1/2048, so Inverse undoes Forward.
void fourierTransform(std::vector<double>& real, std::vector<double>& imag, const TwiddleTables& twiddles,
                      TransformDirection direction);

} // namespace tessavane

#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tessavane {

// Uniform noise within ±peak, the same for the same seed.
inline std::vector<float> noise(std::size_t frames, std::uint32_t seed, float peak)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-peak, peak);
    std::vector<float> signal(frames);
    for (float& x : signal)
        x = sample(random);
    return signal;
}

} // namespace tessavane

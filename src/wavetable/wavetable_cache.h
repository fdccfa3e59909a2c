#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "wavetable/wavetable.h"

namespace tessavane {

// The wave ids every instance builds when it is constructed, in this order.
inline constexpr std::array<WaveShape, 2> cachedWaveIds{WaveShape::Sine, WaveShape::Square};

// The wavetables of one instance, each id built at most once. It is filled
// during construction and never changes afterwards, so oscillators may keep
// plain pointers to its entries.
struct WavetableCache {
    std::vector<Wavetable> entries;

    // The first entry built from waveId, or null.
    const Wavetable* findWavetable(WaveShape waveId) const;

    // Builds and appends waveId unless it is held already or is NoShape.
    // Throws std::bad_alloc, leaving the entries as they were.
    void ensureWavetable(WaveShape waveId);

    // Ensures every id of cachedWaveIds, in order.
    void fill();
};

} // namespace tessavane

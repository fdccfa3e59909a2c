#include "wavetable/wavetable_cache.h"

#include <type_traits>
#include <utility>

namespace tessavane {

// Growing the entry array moves the existing entries across; only a move
// that cannot throw lets a failed growth leave them untouched.
static_assert(std::is_nothrow_move_constructible_v<Wavetable>);

const Wavetable* WavetableCache::findWavetable(WaveShape waveId) const
{
    for (const Wavetable& entry : entries) {
        if (entry.waveId == waveId)
            return &entry;
    }
    return nullptr;
}

void WavetableCache::ensureWavetable(WaveShape waveId)
{
    if (waveId == WaveShape::NoShape || findWavetable(waveId) != nullptr)
        return;
    // Built aside first: if either the build or the growth of the entry
    // array fails, the cache is left exactly as it was. The move keeps the
    // levels array that was built instead of copying it.
    Wavetable built = buildWavetable(waveId);
    entries.push_back(std::move(built));
}

void WavetableCache::fill()
{
    for (const WaveShape waveId : cachedWaveIds)
        ensureWavetable(waveId);
}

} // namespace tessavane

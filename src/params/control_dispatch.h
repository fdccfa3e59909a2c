#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "params/control_table.h"

namespace tessavane {

// The clamped value each control setter last received through its port.
struct ControlCache {
    std::array<float, controlCount> lastValue{};
    std::array<bool, controlCount> seen{};
};

// Reads every connected control port once, in row order, and hands each
// value that differs from what its setter last received to `apply` (the row
// and the value clamped to the row). A host boundary passes the engine's
// way in; tests can pass a recorder, so the seam costs nothing in the
// plug-in.
template <class Apply>
void pollControlsWith(const std::array<const float*, controlCount>& ports, ControlCache& cache, Apply&& apply)
{
    for (std::size_t row = 0; row < controlCount; ++row) {
        const float* port = ports[row];
        if (port == nullptr)
            continue;
        // A NaN carries no setting: keep the one we have.
        if (std::isnan(*port))
            continue;
        // Clamped before the comparison, so that two values beyond the
        // range call the setter once.
        const float value = clampToRow(row, *port);
        // Ordinary float comparison, so -0.0 equals 0.0 and calls nothing.
        if (cache.seen[row] && cache.lastValue[row] == value)
            continue;
        cache.seen[row] = true;
        cache.lastValue[row] = value;
        apply(row, value);
    }
}

} // namespace tessavane

#pragma once

#include <array>
#include <cstddef>

#include "params/port_facts.h"

namespace tessavane {

// The report as the values of ports 42 to 60, in port order; the LV2 build
// writes them to its output ports, the other builds hand them to their
// window. Plain values, so that a window's code can take them without the
// engine's headers.
inline constexpr std::size_t reportPortCount = statusPortCount - 1;
using ReportPortValues = std::array<float, reportPortCount>;

// The report as a window takes it: the values of ports 42 to 60, and the
// tempo the engine follows with whether it is the host's.
struct ReportSnapshot {
    ReportPortValues ports{};
    float tempo = 0.0f;
    bool tempoFromHost = false;
};

} // namespace tessavane

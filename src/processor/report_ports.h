#pragma once

#include <array>
#include <cstddef>

#include "params/port_facts.h"

namespace tessavane {

// The report as the values of ports 42 to 60, in port order; the LV2 build
// writes them to its output ports, the CLAP build hands them to its window.
// Kept apart from the report itself so that a window's code can take the
// values without the engine's headers.
inline constexpr std::size_t reportPortCount = statusPortCount - 1;
using ReportPortValues = std::array<float, reportPortCount>;

} // namespace tessavane

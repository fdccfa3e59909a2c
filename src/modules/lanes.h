#pragma once

#include <cstddef>

namespace tessavane {

// Modules of up to four taps can run side by side, one tap per lane: each
// lane does exactly the float operations of the module's own per-sample
// step, so each step of the four can share one vector register.
inline constexpr std::size_t laneCount = 4;

// Four floats, added, multiplied and compared lane by lane.
typedef float Lanes __attribute__((vector_size(16)));

} // namespace tessavane

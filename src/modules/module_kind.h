#pragma once

#include <cstdint>

namespace tessavane {

// What a tap passes its delayed signal through. Stored as a 32-bit integer;
// any value outside 1..4 behaves as Off.
enum ModuleKind : std::int32_t {
    Off = 0,
    Ladder = 1,
    RingMod = 2,
    Comb = 3,
    OddComb = 4,
};

inline constexpr std::int32_t moduleKindCount = 5;

} // namespace tessavane

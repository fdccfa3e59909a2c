#pragma once

#include <cstdint>

namespace tessavane {

// What a tap passes its delayed signal through, in the order of the Module
// control's steps. Stored as a 32-bit integer.
enum class ModuleKind : std::int32_t {
    Off = 0,
    Ladder = 1,
    RingMod = 2,
    Comb = 3,
    OddComb = 4,
};

inline constexpr std::int32_t moduleKindCount = 5;

// Whether the kind runs a module at all; anything else passes the echo on.
constexpr bool runsModule(ModuleKind kind)
{
    return kind >= ModuleKind::Ladder && kind <= ModuleKind::OddComb;
}

} // namespace tessavane

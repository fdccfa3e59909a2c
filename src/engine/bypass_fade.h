#pragma once

#include <cstdint>

#include "dsp/hot_path.h"

namespace tessavane {

// Where the engine stands between processing (0) and bypassed (1): a linear
// fade that moves one step per frame towards the side `enabled` asks for and
// can turn round halfway. Bypassed, the line takes no new input and the dry
// signal passes at unity, while the taps keep reading what the line holds.
struct BypassFade {
    bool enabled = true;
    std::uint64_t position = 0; // frames into the fade, 0..length
    std::uint64_t length = 960;

    // Processing, with no fade left: the engine runs as if it had no bypass.
    bool isIdle() const { return enabled && position == 0; }
    // Bypassed, with no fade left.
    bool isBypassed() const { return !enabled && position == length; }
    bool isFading() const { return position != (enabled ? 0 : length); }

    // Jumps to the end the switch asks for, as after a reset.
    void settle() { position = enabled ? 0 : length; }

    // This frame's share of bypass, 0..1, exactly 0 and 1 at the ends.
    TESSAVANE_INLINE float step()
    {
        if (enabled) {
            if (position != 0)
                --position;
        } else if (position != length) {
            ++position;
        }
        return static_cast<float>(position) / static_cast<float>(length);
    }
};

} // namespace tessavane

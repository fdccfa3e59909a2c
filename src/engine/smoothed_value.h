#pragma once

#include "dsp/hot_path.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace tessavane {

// A one-pole smoother. Setters write `target`; the block processor calls
// `step` once per sample (or once per control period for the tap pitch and
// amount smoothers) and reads `current`.
struct SmoothedValue {
    float sampleRate = 48000.0f;
    float timeMs = 20.0f;
    float coefficient = 0.99895889f;
    float target = 0.0f;
    float current = 0.0f;

    // The decay factor is exp(-1 / (time constant in seconds * rate)); the
    // constant is the float just short of -1000.
    void retime(float rate)
    {
        sampleRate = rate;
        coefficient = timeMs > 0.0f ? std::exp(-999.99994f / (timeMs * rate)) : 0.0f;
    }

    void jump() { current = target; }

    // True when stepping can no longer change anything: current holds the
    // target's very bits (so -0.0 against 0.0 still counts as moving).
    bool isSettled() const { return std::bit_cast<std::uint32_t>(current) == std::bit_cast<std::uint32_t>(target); }

    TESSAVANE_INLINE void step()
    {
        const float d = current - target;
        const float n = std::fma(d, coefficient, target);
        // Snap onto the target instead of creeping through its last bits.
        if (n == current || std::fabs(d) < 1e-7f)
            current = target;
        else
            current = n;
    }
};

} // namespace tessavane

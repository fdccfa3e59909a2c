#pragma once

#include "dsp/hot_path.h"

#include <cmath>

namespace tessavane {

// Saturating limiter for the comb outputs. Up to 0.5 in magnitude the signal
// passes untouched; above that a tanh knee, joined with slope 1, bends it
// towards ±1 without ever reaching past it. Single precision throughout, and
// the sign is copied bitwise so -0.0 and the knee stay symmetric.
TESSAVANE_INLINE float softClip(float v)
{
    const float magnitude = std::fabs(v);
    if (magnitude <= 0.5f)
        return v;
    return std::copysign(0.5f * (1.0f + std::tanh(2.0f * (magnitude - 0.5f))), v);
}

} // namespace tessavane

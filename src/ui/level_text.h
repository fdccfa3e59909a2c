#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace tessavane::ui {

// A linear level in percent as decibels of gain: 100 % is 0 dB, 50 % about
// -6 dB, and 0 % silence.
inline std::string decibelText(float percent)
{
    if (!(percent > 0.0f))
        return "-\u221e dB";
    char text[32];
    const double decibels = 20.0 * std::log10(static_cast<double>(percent) / 100.0);
    std::snprintf(text, sizeof text, "%.1f dB", std::fabs(decibels) < 0.05 ? 0.0 : decibels);
    return text;
}

} // namespace tessavane::ui

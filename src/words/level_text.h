#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace tessavane {

// A linear level in percent as decibels of gain, and back: 100 % is 0 dB,
// 50 % about -6 dB.
inline double percentToDecibels(double percent)
{
    return 20.0 * std::log10(percent / 100.0);
}

inline double decibelsToPercent(double decibels)
{
    return 100.0 * std::pow(10.0, decibels / 20.0);
}

// A level as its decibels, 0 % as silence.
inline std::string decibelText(float percent)
{
    if (!(percent > 0.0f))
        return "-\u221e dB";
    char text[32];
    const double decibels = percentToDecibels(static_cast<double>(percent));
    std::snprintf(text, sizeof text, "%.1f dB", std::fabs(decibels) < 0.05 ? 0.0 : decibels);
    return text;
}

} // namespace tessavane

#pragma once

#include <array>
#include <cstddef>

namespace tessavane {

// One musical note value: its label as hosts show it and its length in beats
// (quarter notes).
struct NoteDivision {
    const char* label;
    double beats;
};

inline constexpr std::size_t noteDivisionCount = 23;
// Tap times reach up to "1/1"; the feedback time may use every row.
inline constexpr std::size_t lastTapTimeRow = 16;
inline constexpr std::size_t lastFeedbackTimeRow = noteDivisionCount - 1;

inline constexpr std::array<NoteDivision, noteDivisionCount> NoteDivisionTable{{
    {"1/32 T", 1.0 / 12.0}, {"1/32", 0.125},      {"1/16 T", 1.0 / 6.0}, {"1/32 D", 0.1875},   {"1/16", 0.25},
    {"1/8 T", 1.0 / 3.0},   {"1/16 D", 0.375},    {"1/8", 0.5},          {"1/4 T", 2.0 / 3.0}, {"1/8 D", 0.75},
    {"1/4", 1.0},           {"1/2 T", 4.0 / 3.0}, {"1/4 D", 1.5},        {"1/2", 2.0},         {"1/1 T", 8.0 / 3.0},
    {"1/2 D", 3.0},         {"1/1", 4.0},         {"2/1 T", 16.0 / 3.0}, {"1/1 D", 6.0},       {"2/1", 8.0},
    {"4/1 T", 32.0 / 3.0},  {"2/1 D", 12.0},      {"4/1", 16.0},
}};

// Where tap `lastTap` sits, in beats from the input: the note values of the
// taps up to it, added in tap order; `rowOf(tap)` is a tap's row of the table.
template <class RowOf> constexpr double cumulativeBeats(std::size_t lastTap, RowOf&& rowOf)
{
    double beats = 0.0;
    for (std::size_t tap = 0; tap <= lastTap; ++tap)
        beats += NoteDivisionTable[rowOf(tap)].beats;
    return beats;
}

} // namespace tessavane

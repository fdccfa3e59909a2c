#pragma once

#include <array>
#include <cstddef>

#include "ui/control_values.h"

namespace tessavane::ui {

inline constexpr std::size_t timelineTapCount = 4;

// Where the taps and the feedback head fall, in beats after the input.
// Tap k sits at the sum of the note values of taps 1 to k; the feedback
// head at its own note value.
struct TimelineBeats {
    std::array<double, timelineTapCount> taps;
    double feedbackHead;
};

TimelineBeats timelineBeats(const ControlValues& values);

// The tempo the plug-in runs at for a Tempo control value.
double effectiveTempo(const ControlValues& values);

double beatsToSeconds(double beats, double tempo);

// How many beats the timeline spans: whole bars of four beats, enough to
// show the last tap and the feedback head.
double timelineSpanBeats(const TimelineBeats& beats);

} // namespace tessavane::ui

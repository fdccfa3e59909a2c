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

// Where the timeline draws the taps and the feedback head `elapsedSeconds`
// after it drew them at `shown`, on their way to `target`: a change of time
// glides there instead of jumping, closing most of the distance within a
// tenth of a second and arriving exactly.
TimelineBeats glideTowards(const TimelineBeats& shown, const TimelineBeats& target, double elapsedSeconds);

} // namespace tessavane::ui

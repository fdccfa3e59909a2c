#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "words/control_values.h"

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

// A time as the timeline writes it, for a tap and for the grid alike: whole
// milliseconds below a second, seconds to the hundredth from there. The
// switch falls where the milliseconds would read 1000, so no time reads
// "1000 ms".
std::string timeText(double seconds);

inline constexpr double beatsPerBar = 4.0;

// How many beats the timeline spans: what is there, the last tap or the
// feedback head, with a margin after it, however short or long that is.
double timelineSpanBeats(const TimelineBeats& beats);

// The beats between two grid lines: the finest of a 16th note, a beat, a
// bar, two bars and four bars whose lines stand at least `minimumPixels`
// apart on a timeline `widthPixels` wide.
double gridStepBeats(double spanBeats, double widthPixels, double minimumPixels);

// A tap marker dragged to `pointerBeats` after the input and to
// `levelShare` (0 bottom, 1 top) of the timeline's height: the tap's Time
// becomes the note value that lands it nearest to the pointer after the tap
// before it, and its Level the height, both as port values.
struct MarkerDragTarget {
    float timeValue;
    float level;
};
MarkerDragTarget markerDragTarget(const TimelineBeats& beats, std::size_t tap, double pointerBeats, double levelShare);

// Where the timeline draws the taps and the feedback head `elapsedSeconds`
// after it drew them at `shown`, on their way to `target`: a change of time
// glides there instead of jumping, closing most of the distance within a
// tenth of a second and arriving exactly.
TimelineBeats glideTowards(const TimelineBeats& shown, const TimelineBeats& target, double elapsedSeconds);

} // namespace tessavane::ui

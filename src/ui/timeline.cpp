#include "ui/timeline.h"

#include <algorithm>
#include <cmath>

#include "params/control_laws.h"

namespace tessavane::ui {
namespace {

double noteValueBeats(float value, std::size_t lastRow)
{
    return NoteDivisionTable[controlIndex(value, lastRow)].beats;
}

constexpr double beatsPerBar = 4.0;

} // namespace

TimelineBeats timelineBeats(const ControlValues& values)
{
    TimelineBeats beats{};
    double sum = 0.0;
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap) {
        sum += noteValueBeats(values[tapControlRow(tap, TapTime)], lastTapTimeRow);
        beats.taps[tap] = sum;
    }
    beats.feedbackHead = noteValueBeats(values[feedbackTimeRow], lastFeedbackTimeRow);
    return beats;
}

double effectiveTempo(const ControlValues& values)
{
    const ControlSpec& tempo = ControlTable[tempoRow];
    return static_cast<double>(std::clamp(values[tempoRow], tempo.minimum, tempo.maximum));
}

double beatsToSeconds(double beats, double tempo)
{
    return beats * 60.0 / tempo;
}

double timelineSpanBeats(const TimelineBeats& beats)
{
    const double last = std::max(beats.taps.back(), beats.feedbackHead);
    return std::max(beatsPerBar, std::ceil(last / beatsPerBar) * beatsPerBar);
}

} // namespace tessavane::ui

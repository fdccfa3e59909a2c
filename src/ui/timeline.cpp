#include "ui/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "params/control_laws.h"

namespace tessavane::ui {
namespace {

std::uint64_t noteValueRow(float value, std::size_t lastRow)
{
    return controlIndex(value, lastRow);
}

// The share of the span left after the last thing shown.
constexpr double spanMargin = 0.1;
// The glide's time constant, and the distance below which it arrives.
constexpr double glideSeconds = 0.04;
constexpr double glideArrivedBeats = 1e-4;

double glide(double from, double to, double share)
{
    return std::fabs(to - from) < glideArrivedBeats ? to : from + (to - from) * share;
}

} // namespace

TimelineBeats timelineBeats(const ControlValues& values)
{
    TimelineBeats beats{};
    const auto tapTimeRow = [&values](std::size_t tap) {
        return noteValueRow(values[tapControlRow(tap, TapTime)], lastTapTimeRow);
    };
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap)
        beats.taps[tap] = cumulativeBeats(tap, tapTimeRow);
    beats.feedbackHead = NoteDivisionTable[noteValueRow(values[FbTimeRow], lastFeedbackTimeRow)].beats;
    return beats;
}

double effectiveTempo(const ControlValues& values)
{
    const ControlSpec& tempo = ControlTable[TempoRow];
    return static_cast<double>(std::clamp(values[TempoRow], tempo.minimum, tempo.maximum));
}

double beatsToSeconds(double beats, double tempo)
{
    return beats * 60.0 / tempo;
}

std::string timeText(double seconds)
{
    char text[32];
    const long milliseconds = std::lround(seconds * 1000.0);
    if (milliseconds < 1000)
        std::snprintf(text, sizeof text, "%ld ms", milliseconds);
    else
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

double timelineSpanBeats(const TimelineBeats& beats)
{
    const double last = std::max(beats.taps.back(), beats.feedbackHead);
    return last * (1.0 + spanMargin);
}

double gridStepBeats(double spanBeats, double widthPixels, double minimumPixels)
{
    constexpr double steps[] = {0.25, 1.0, beatsPerBar, 2.0 * beatsPerBar, 4.0 * beatsPerBar};
    for (const double step : steps)
        if (widthPixels * step / spanBeats >= minimumPixels)
            return step;
    return steps[std::size(steps) - 1];
}

MarkerDragTarget markerDragTarget(const TimelineBeats& beats, std::size_t tap, double pointerBeats, double levelShare)
{
    const double previous = tap == 0 ? 0.0 : beats.taps[tap - 1];
    const double wanted = pointerBeats - previous;
    std::size_t nearest = 0;
    for (std::size_t row = 1; row <= lastTapTimeRow; ++row)
        if (std::fabs(NoteDivisionTable[row].beats - wanted) < std::fabs(NoteDivisionTable[nearest].beats - wanted))
            nearest = row;
    const ControlSpec& level = ControlTable[tapControlRow(tap, TapLevel)];
    const double percent = level.minimum + std::clamp(levelShare, 0.0, 1.0) * (level.maximum - level.minimum);
    // Whole percent: a pixel of the timeline is coarser than that anyway.
    return {static_cast<float>(nearest), static_cast<float>(std::round(percent))};
}

TimelineBeats glideTowards(const TimelineBeats& shown, const TimelineBeats& target, double elapsedSeconds)
{
    const double share = 1.0 - std::exp(-std::max(0.0, elapsedSeconds) / glideSeconds);
    TimelineBeats next{};
    for (std::size_t tap = 0; tap < timelineTapCount; ++tap)
        next.taps[tap] = glide(shown.taps[tap], target.taps[tap], share);
    next.feedbackHead = glide(shown.feedbackHead, target.feedbackHead, share);
    return next;
}

} // namespace tessavane::ui

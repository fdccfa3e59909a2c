#include "ui/timeline.h"

#include <algorithm>
#include <cmath>

#include "params/control_laws.h"

namespace tessavane::ui {
namespace {

std::uint64_t noteValueRow(float value, std::size_t lastRow)
{
    return controlIndex(value, lastRow);
}

constexpr double beatsPerBar = 4.0;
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
    beats.feedbackHead = NoteDivisionTable[noteValueRow(values[feedbackTimeRow], lastFeedbackTimeRow)].beats;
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

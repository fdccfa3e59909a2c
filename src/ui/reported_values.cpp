#include "ui/reported_values.h"

#include <algorithm>
#include <cmath>

#include "ui/value_text.h"

namespace tessavane::ui {
namespace {

// Below this a level difference would read as the same whole percent.
constexpr float levelStepPercent = 0.5f;
constexpr double activityFloorDecibels = -60.0;

template <typename Slot, typename Value> bool keep(Slot& slot, Value value)
{
    if (slot == value)
        return false;
    slot = value;
    return true;
}

} // namespace

bool storeReported(ReportedValues& reported, std::uint32_t port, float value)
{
    if (std::isnan(value))
        return false;
    if (port >= firstChordNotePort && port < firstChordNotePort + chordNoteCount)
        return keep(reported.chordNotes[port - firstChordNotePort], static_cast<int>(std::lround(value)));
    if (port == chordStatePort)
        return keep(reported.chordState, static_cast<ChordState>(std::clamp(std::lround(value), 0L, 2L)));
    if (port < firstTapReportPort || port >= firstTapReportPort + portsPerTapReport * reportedTapCount)
        return false;
    TapReport& tap = reported.taps[(port - firstTapReportPort) / portsPerTapReport];
    switch ((port - firstTapReportPort) % portsPerTapReport) {
    case 0:
        return keep(tap.playedPitch, value);
    case 1:
        return keep(tap.playedLevel, value);
    default:
        return keep(tap.meterDecibels, std::max(silentDecibels, std::round(value)));
    }
}

float playedLevel(std::size_t tap, const ControlValues& values, const ReportedValues& reported)
{
    return reported.taps[tap].playedLevel.value_or(values[tapControlRow(tap, TapLevel)]);
}

std::optional<int> playedNoteIfRetuned(std::size_t tap, const ControlValues& values, const ReportedValues& reported)
{
    const std::optional<float> pitch = reported.taps[tap].playedPitch;
    if (!pitch)
        return std::nullopt;
    const int note = static_cast<int>(std::lround(std::clamp(*pitch, 0.0f, 127.0f)));
    return note == tapMidiNote(tap, values) ? std::nullopt : std::optional<int>(note);
}

std::optional<float> playedLevelIfChanged(std::size_t tap, const ControlValues& values, const ReportedValues& reported)
{
    const float played = playedLevel(tap, values, reported);
    return std::fabs(played - values[tapControlRow(tap, TapLevel)]) < levelStepPercent ? std::nullopt
                                                                                       : std::optional<float>(played);
}

std::string chordText(const ReportedValues& reported)
{
    if (reported.chordState == ChordState::Empty)
        return {};
    std::string text = reported.chordState == ChordState::Holding ? "holding" : "chord";
    for (const int note : reported.chordNotes)
        if (note >= 0 && note <= 127)
            text += " " + midiNoteName(note);
    return text;
}

double activity(float meterDecibels)
{
    return std::clamp(1.0 - static_cast<double>(meterDecibels) / activityFloorDecibels, 0.0, 1.0);
}

} // namespace tessavane::ui

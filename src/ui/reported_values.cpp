#include "ui/reported_values.h"

#include <algorithm>
#include <cmath>

#include "words/value_text.h"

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

bool keep(Followed& followed, float value)
{
    if (followed.now == value)
        return false;
    followed.before = followed.now;
    followed.now = value;
    return true;
}

// Whether the last report came nearer the port's value than the one before.
bool closingIn(const Followed& followed, double portValue)
{
    return followed.now && followed.before &&
           std::fabs(static_cast<double>(*followed.now) - portValue) <
               std::fabs(static_cast<double>(*followed.before) - portValue);
}

} // namespace

bool storeReported(ReportedValues& reported, std::uint32_t port, float value)
{
    if (std::isnan(value))
        return false;
    if (port >= firstChordNotePort && port < firstChordNotePort + chordNoteCount)
        return keep(reported.chordNotes[port - firstChordNotePort], static_cast<int>(std::lround(value)));
    if (port == chordStatePort)
        return keep(reported.chordState, static_cast<ChordState>(std::clamp(std::lround(value), 0L,
                                                                            static_cast<long>(ChordState::Applied))));
    if (port < firstTapReportPort || port >= firstTapReportPort + reportsPerTap * reportedTapCount)
        return false;
    TapReport& tap = reported.taps[(port - firstTapReportPort) / reportsPerTap];
    switch ((port - firstTapReportPort) % reportsPerTap) {
    case 0:
        return keep(tap.playedPitch, value);
    case 1:
        return keep(tap.playedLevel, value);
    default:
        return keep(tap.meterDecibels, std::max(meterFloor, std::round(value)));
    }
}

float playedLevel(std::size_t tap, const ControlValues& values, const ReportedValues& reported)
{
    return reported.taps[tap].playedLevel.now.value_or(values[tapControlRow(tap, TapLevel)]);
}

std::optional<int> playedNoteIfRetuned(std::size_t tap, const ControlValues& values, const ReportedValues& reported)
{
    const Followed& pitch = reported.taps[tap].playedPitch;
    const int portNote = tapMidiNote(tap, values);
    if (!pitch.now || closingIn(pitch, portNote))
        return std::nullopt;
    const int note = static_cast<int>(std::lround(std::clamp(*pitch.now, 0.0f, 127.0f)));
    return note == portNote ? std::nullopt : std::optional<int>(note);
}

std::optional<float> playedLevelIfChanged(std::size_t tap, const ControlValues& values, const ReportedValues& reported)
{
    const float played = playedLevel(tap, values, reported);
    const float port = values[tapControlRow(tap, TapLevel)];
    if (std::fabs(played - port) < levelStepPercent || closingIn(reported.taps[tap].playedLevel, port))
        return std::nullopt;
    return played;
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

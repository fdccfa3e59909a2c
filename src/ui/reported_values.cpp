#include "ui/reported_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

// What a tap's pitch or level report is held against: its port's note, or
// its Level port's percent, and how far apart the two show as different.
struct PortMeasure {
    double value;
    double shownStep;
};

PortMeasure pitchPort(std::size_t tap, const ControlValues& values)
{
    // Notes are shown whole: half a semitone either way reads as the note.
    return {static_cast<double>(tapMidiNote(tap, values)), 0.5};
}

PortMeasure levelPort(std::size_t tap, const ControlValues& values)
{
    return {values[tapControlRow(tap, TapLevel)], levelStepPercent};
}

bool shownApart(float played, PortMeasure port)
{
    return std::fabs(static_cast<double>(played) - port.value) >= port.shownStep;
}

// A played pitch lands on a whole note whichever way it glides (the port's
// note, or a chord's); in between it is on its way.
bool settledPitch(float pitch)
{
    return pitch == std::round(pitch);
}

// A glide to the port is over once the report reaches the port, settles
// elsewhere or turns away from the port: MIDI took the tap over.
void keepGlide(Followed& followed, std::optional<float> before, PortMeasure port, bool settled)
{
    if (!followed.glidingToPort)
        return;
    const double now = static_cast<double>(*followed.now);
    const bool turnedAway =
        before && std::fabs(now - port.value) > std::fabs(static_cast<double>(*before) - port.value);
    if (settled || turnedAway || !shownApart(*followed.now, port))
        followed.glidingToPort = false;
}

bool keepPlayed(Followed& followed, float value, PortMeasure port, bool settled)
{
    if (followed.now == value)
        return false;
    const std::optional<float> before = followed.now;
    followed.now = value;
    keepGlide(followed, before, port, settled);
    return true;
}

void startGlide(Followed& followed, PortMeasure port)
{
    followed.glidingToPort = followed.now && shownApart(*followed.now, port);
}

// A chord's release retunes the taps: whatever they glide to next is the
// chord's, not their ports'.
bool keepChordState(ReportedValues& reported, ChordState state)
{
    if (!keep(reported.chordState, state))
        return false;
    if (state == ChordState::Applied)
        for (TapReport& tap : reported.taps) {
            tap.playedPitch.glidingToPort = false;
            tap.playedLevel.glidingToPort = false;
        }
    return true;
}

} // namespace

bool storeReported(ReportedValues& reported, const ControlValues& values, std::uint32_t port, float value)
{
    if (std::isnan(value))
        return false;
    if (port >= firstChordNotePort && port < firstChordNotePort + chordNoteCount)
        return keep(reported.chordNotes[port - firstChordNotePort], static_cast<int>(std::lround(value)));
    if (port == chordStatePort)
        return keepChordState(reported, static_cast<ChordState>(std::clamp(std::lround(value), 0L,
                                                                           static_cast<long>(ChordState::Applied))));
    if (port < firstTapReportPort || port >= firstTapReportPort + reportsPerTap * reportedTapCount)
        return false;
    const std::size_t tap = (port - firstTapReportPort) / reportsPerTap;
    TapReport& report = reported.taps[tap];
    switch ((port - firstTapReportPort) % reportsPerTap) {
    case 0:
        return keepPlayed(report.playedPitch, value, pitchPort(tap, values), settledPitch(value));
    case 1:
        return keepPlayed(report.playedLevel, value, levelPort(tap, values), false);
    default:
        return keep(report.meterDecibels, std::max(meterFloor, std::round(value)));
    }
}

void followControl(ReportedValues& reported, const ControlValues& values, std::size_t row)
{
    if (row < firstTapRow || row >= controlCount)
        return;
    const std::size_t tap = (row - firstTapRow) / controlsPerTap;
    if (tap >= reported.taps.size())
        return;
    switch (static_cast<TapControl>((row - firstTapRow) % controlsPerTap)) {
    case TapNote:
    case TapOctave:
        startGlide(reported.taps[tap].playedPitch, pitchPort(tap, values));
        break;
    case TapLevel:
        startGlide(reported.taps[tap].playedLevel, levelPort(tap, values));
        break;
    default:
        break;
    }
}

float playedLevel(std::size_t tap, const ControlValues& values, const ReportedValues& reported)
{
    return reported.taps[tap].playedLevel.now.value_or(values[tapControlRow(tap, TapLevel)]);
}

std::optional<int> playedNoteIfRetuned(std::size_t tap, const ControlValues& values, const ReportedValues& reported)
{
    const Followed& pitch = reported.taps[tap].playedPitch;
    if (!pitch.now || pitch.glidingToPort)
        return std::nullopt;
    const int note = static_cast<int>(std::lround(std::clamp(*pitch.now, 0.0f, 127.0f)));
    return note == tapMidiNote(tap, values) ? std::nullopt : std::optional<int>(note);
}

std::optional<float> playedLevelIfChanged(std::size_t tap, const ControlValues& values, const ReportedValues& reported)
{
    const float played = playedLevel(tap, values, reported);
    if (reported.taps[tap].playedLevel.glidingToPort || !shownApart(played, levelPort(tap, values)))
        return std::nullopt;
    return played;
}

std::string playedText(std::size_t row, const ControlValues& values, const ReportedValues& reported)
{
    if (row < firstTapRow || row >= controlCount)
        return {};
    const std::size_t tap = (row - firstTapRow) / controlsPerTap;
    const std::size_t setting = (row - firstTapRow) % controlsPerTap;
    if (tap >= reported.taps.size())
        return {};
    if (setting == TapNote)
        if (const std::optional<int> note = playedNoteIfRetuned(tap, values, reported))
            return "plays " + midiNoteName(*note);
    if (setting == TapLevel)
        if (const std::optional<float> level = playedLevelIfChanged(tap, values, reported)) {
            char percent[32];
            std::snprintf(percent, sizeof percent, "plays %.0f %%", static_cast<double>(*level));
            return percent;
        }
    return {};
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

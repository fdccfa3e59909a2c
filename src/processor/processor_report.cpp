/*
 * Lays a report out as one float per report port, finding each place by port number so that the
 * layout follows the port constants. The tempo and its source are not among the values.
 */
#include "processor/processor_report.h"

namespace tessavane {

ReportPortValues reportPortValues(const ProcessorReport& report)
{
    ReportPortValues values{};
    // The lookup is unchecked, so port must lie within the report ports.
    const auto at = [&values](std::uint32_t port) -> float& { return values[port - firstReportPort]; };
    for (std::size_t place = 0; place < maxChordNotes; ++place)
        at(firstChordNotePort + static_cast<std::uint32_t>(place)) = static_cast<float>(report.chordNotes[place]);
    at(chordStatePort) = static_cast<float>(report.chordState);
    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        const TapActivity& played = report.activity.taps[tap];
        at(tapReportPort(tap, PlayedPitch)) = played.pitch;
        at(tapReportPort(tap, PlayedLevel)) = played.levelPercent;
        at(tapReportPort(tap, TapMeter)) = played.meterDb;
    }
    at(leftMeterPort) = report.activity.leftMeterDb;
    at(rightMeterPort) = report.activity.rightMeterDb;
    return values;
}

} // namespace tessavane

#include "engine/activity.h"
#include "plugin/tap_delay_plugin.h"

namespace tessavane {

// Off is zero or below; anything else, a NaN included, keeps processing,
// and so does an unconnected switch.
void TapDelayPlugin::passEnabled()
{
    engine.setEnabled(enabledSwitch == nullptr || !(*enabledSwitch <= 0.0f));
}

void TapDelayPlugin::writeReports()
{
    const auto write = [this](std::uint32_t port, float value) {
        if (float* output = reportPorts[port - firstReportPort])
            *output = value;
    };
    for (std::size_t place = 0; place < maxChordNotes; ++place)
        write(firstChordNotePort + static_cast<std::uint32_t>(place), static_cast<float>(chord.shownNote(place)));
    write(chordStatePort, static_cast<float>(chord.state));

    const EngineActivity activity = readActivity(engine);
    for (std::size_t tap = 0; tap < tapCount; ++tap) {
        write(tapReportPort(tap, PlayedPitch), activity.taps[tap].pitch);
        write(tapReportPort(tap, PlayedLevel), activity.taps[tap].levelPercent);
        write(tapReportPort(tap, TapMeter), activity.taps[tap].meterDb);
    }
    write(leftMeterPort, activity.leftMeterDb);
    write(rightMeterPort, activity.rightMeterDb);
}

} // namespace tessavane

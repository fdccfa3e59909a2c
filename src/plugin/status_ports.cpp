#include "plugin/tap_delay_plugin.h"

namespace tessavane {

// Off is zero or below; anything else, a NaN included, keeps processing,
// and so does an unconnected switch.
bool TapDelayPlugin::enabled() const
{
    return enabledSwitch == nullptr || !(*enabledSwitch <= 0.0f);
}

void TapDelayPlugin::writeReports(const ProcessorReport& report)
{
    const ReportPortValues values = reportPortValues(report);
    // Unrolled, as the control ports are read: written in every block.
#pragma GCC unroll 8
    for (std::size_t place = 0; place < values.size(); ++place)
        if (float* output = reportPorts[place])
            *output = values[place];
}

} // namespace tessavane

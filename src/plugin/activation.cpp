#include "plugin/tap_delay_plugin.h"

namespace tessavane {

// Every connected control port, in row order, and the bypass switch: the
// values the engine starts from.
void TapDelayPlugin::activate()
{
    std::array<ProcessorEvent, controlCount + 1> settings{};
    std::size_t count = 0;
    for (std::size_t row = 0; row < controlCount; ++row)
        if (const float* port = controlPorts[row])
            settings[count++] = ProcessorEvent::control(0, row, *port);
    settings[count++] = ProcessorEvent::bypass(0, enabled());
    processor.activate(std::span(settings.data(), count));
}

} // namespace tessavane

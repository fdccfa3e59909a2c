#include "plugin/tap_delay_plugin.h"

namespace tessavane {

// Every connected control port and the bypass switch: the values the engine
// starts from.
void TapDelayPlugin::activate()
{
    processor.activate(controlValues(), enabled());
}

} // namespace tessavane

#include "params/control_dispatch.h"
#include "plugin/tap_delay_plugin.h"

namespace tessavane {

void TapDelayPlugin::pollControls()
{
    pollControlsWith(controlPorts, controls,
                     [this](const ParameterSpec& parameter, float value) { (engine.*parameter.setter)(value); });
}

void TapDelayPlugin::activate()
{
    // Forget what the setters were given, so every connected port reaches
    // its setter again, then start the engine cleanly from those values
    // with no chord half played.
    controls.seen.fill(false);
    pollControls();
    passEnabled();
    chord.emptyChord();
    engine.resetEngine();
}

} // namespace tessavane

#include "engine/control_input.h"
#include "params/control_dispatch.h"
#include "plugin/tap_delay_plugin.h"

namespace tessavane {

void TapDelayPlugin::pollControls()
{
    pollControlsWith(controlPorts, controls,
                     [this](std::size_t row, float value) { applyControl(engine, row, value); });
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

#include "params/control_dispatch.h"

namespace tessavane {

void TapDelayPlugin::pollControls()
{
    pollControlsWith(*this, [this](const ParameterSpec& parameter, float value) { (this->*parameter.setter)(value); });
}

void TapDelayPlugin::activate()
{
    // Forget what the setters were given, so every connected port reaches
    // its setter again, then start the engine cleanly from those values.
    controls.seen.fill(false);
    pollControls();
    resetEngine();
}

} // namespace tessavane

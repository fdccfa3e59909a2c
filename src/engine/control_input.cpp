#include "engine/control_input.h"

#include <cmath>

namespace tessavane {

void applyControl(TapDelayEngine& engine, std::size_t row, float value)
{
    // A NaN carries no setting: keep the one we have.
    if (std::isnan(value))
        return;
    ParameterTable[row].setter(engine, value);
}

} // namespace tessavane

#pragma once

#include <lv2/core/lv2.h>

#include "params/port_facts.h"

namespace tessavane {

// The plug-in's one LV2 descriptor. lv2_descriptor hands it to hosts; tests
// reach the same record without going through the shared library.
const LV2_Descriptor& pluginDescriptor();

} // namespace tessavane

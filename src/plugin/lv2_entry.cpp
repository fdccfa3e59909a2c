#include "plugin/lv2_interface.h"

// The library's only exported symbol: hosts find the plug-in through it.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &tessavane::pluginDescriptor() : nullptr;
}

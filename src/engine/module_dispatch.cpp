#include <cmath>

#include "dsp/hot_path.h"
#include "engine/tap_delay_engine.h"

namespace tessavane {

TESSAVANE_HOT_PATH float TapDelayEngine::processModule(std::size_t tap, ModuleKind kind, float sample)
{
    return taps[tap].modules.process(kind, sample);
}

void TapDelayEngine::updateModuleCoefficients(std::size_t tap)
{
    TapChannel& channel = taps[tap];
    channel.appliedPitch = channel.pitch.current;
    channel.appliedAmount = channel.amount.current;
    const float ratio = std::exp2((channel.appliedPitch - 69.0f) * 0.083333336f);
    const float frequency = 440.0f * ratio;
    // Amount above 30 % adds gain (combs) or trims it (ladder).
    const float above = (channel.appliedAmount - 0.3f) * 1.4285715f;
    const ModuleTuning tuning{ratio, frequency, channel.appliedAmount, above, sampleRate};

    // A kind neither in use nor fading out is left alone; selecting it
    // brings it up to date.
    for (std::int32_t value = 0; value < moduleKindCount; ++value) {
        const auto kind = static_cast<ModuleKind>(value);
        if (channel.module == kind || (channel.moduleFadeCounter != 0 && channel.previousModule == kind))
            channel.modules.retune(kind, tuning);
    }
}

} // namespace tessavane

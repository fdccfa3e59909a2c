#pragma once

#include <array>
#include <cstdint>

#include "dsp/hot_path.h"
#include "engine/smoothed_value.h"
#include "modules/tap_modules.h"
#include "params/control_laws.h"
#include "params/module_kind.h"

namespace tessavane {

// One of the four taps: its settings, its smoothed signal-path values and its
// modules.
struct TapChannel {
    // Settings, as the tap setters store them; the engine starts them at
    // the controls' defaults.
    std::uint64_t timeIndex = 0;
    float pan = 0.0f;
    std::int32_t note = 0;
    std::int32_t octave = 0; // the Octave control

    ModuleKind module = ModuleKind::Off;
    ModuleKind previousModule = ModuleKind::Off;
    std::uint64_t moduleFadeCounter = 0; // frames left in a module crossfade

    SmoothedValue level;
    SmoothedValue panLeft;
    SmoothedValue panRight;
    SmoothedValue mix;
    SmoothedValue pitch;  // MIDI note number, stepped every 16 frames
    SmoothedValue amount; // 0..1, stepped every 16 frames

    // The pitch and amount the module coefficients were last computed from;
    // -1 matches no real value, so the first update always runs.
    float appliedPitch = -1.0f;
    float appliedAmount = -1.0f;

    TapModules modules;

    // A tap whose level has settled at zero is not processed at all.
    bool isSilent() const { return level.current == 0.0f && level.target == 0.0f; }
};

// One frame of a module crossfade `fade` frames before its end: the kind
// being left starts at full weight and falls linearly over `length` frames.
TESSAVANE_INLINE float crossfadeModules(float incoming, float outgoing, std::uint64_t fade, std::uint64_t length)
{
    return incoming + (outgoing - incoming) * (static_cast<float>(fade) / static_cast<float>(length));
}

} // namespace tessavane

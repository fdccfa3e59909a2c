#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "processor/processor_event.h"

namespace tessavane {

// A note from a host that speaks in notes rather than MIDI bytes (CLAP,
// VST3) as the MIDI message it stands for, velocity 0 to 1. A note on of
// velocity 0 is a played note in those formats, so it joins the chord at
// the lowest MIDI velocity instead of releasing one. A note that names no
// single key and channel has no message.
inline std::optional<ProcessorEvent> noteEvent(std::uint32_t frame, bool on, std::int32_t key, std::int32_t channel,
                                               double velocity)
{
    if (key < 0 || key > 127 || channel < 0 || channel > 15)
        return std::nullopt;
    const auto status = static_cast<std::uint8_t>((on ? 0x90 : 0x80) | channel);
    const auto note = static_cast<std::uint8_t>(key);
    if (!on)
        return ProcessorEvent::midiMessage(frame, {status, note, 0});
    const double held = std::isnan(velocity) ? 0.0 : std::clamp(velocity, 0.0, 1.0);
    const auto midiVelocity = static_cast<std::uint8_t>(std::max(1L, std::lround(held * 127.0)));
    return ProcessorEvent::midiMessage(frame, {status, note, midiVelocity});
}

} // namespace tessavane

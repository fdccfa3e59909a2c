#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tessavane {

// What a host hands the processor inside a block, whatever door it came
// through: a control's value, a three-byte MIDI message (notes included), a
// choke of held notes, the bypass switch, the tempo of the host's
// transport, or a frame mark: a shorter MIDI message (a program change, a
// clock byte), which changes nothing but still ends the stretch played
// before it, so that what follows it in the host's list acts no earlier
// than its frame.
enum class EventKind : std::uint8_t { Control, Midi, Choke, Bypass, HostTempo, FrameMark };

// One event at the frame of the block it acts on. A plain record, kept
// small because a door hands over every control port's value in each
// block: each kind reads only its own fields, and the makers below fill
// them.
struct ProcessorEvent {
    std::uint32_t frame = 0;
    float value = 0.0f;    // Control: its value; HostTempo: beats per minute, NaN for none
    std::uint16_t row = 0; // Control: the control's row in ControlTable
    EventKind kind = EventKind::Control;
    bool enabled = true;                // Bypass: false bypasses
    std::array<std::uint8_t, 3> midi{}; // Midi
    std::int16_t key = -1;              // Choke: the key, -1 for every key
    std::int16_t channel = -1;          // Choke: the channel, -1 for every channel

    static constexpr ProcessorEvent control(std::uint32_t frame, std::size_t row, float value)
    {
        ProcessorEvent event = at(frame, EventKind::Control);
        event.row = static_cast<std::uint16_t>(row);
        event.value = value;
        return event;
    }
    static constexpr ProcessorEvent midiMessage(std::uint32_t frame, const std::array<std::uint8_t, 3>& bytes)
    {
        ProcessorEvent event = at(frame, EventKind::Midi);
        event.midi = bytes;
        return event;
    }
    static constexpr ProcessorEvent choke(std::uint32_t frame, std::int16_t key, std::int16_t channel)
    {
        ProcessorEvent event = at(frame, EventKind::Choke);
        event.key = key;
        event.channel = channel;
        return event;
    }
    static constexpr ProcessorEvent bypass(std::uint32_t frame, bool enabled)
    {
        ProcessorEvent event = at(frame, EventKind::Bypass);
        event.enabled = enabled;
        return event;
    }
    // NaN: the transport gives no tempo, and the Tempo control is followed.
    static constexpr ProcessorEvent hostTempo(std::uint32_t frame, float beatsPerMinute)
    {
        ProcessorEvent event = at(frame, EventKind::HostTempo);
        event.value = beatsPerMinute;
        return event;
    }

    static constexpr ProcessorEvent frameMark(std::uint32_t frame) { return at(frame, EventKind::FrameMark); }

private:
    static constexpr ProcessorEvent at(std::uint32_t frame, EventKind kind)
    {
        ProcessorEvent event;
        event.frame = frame;
        event.kind = kind;
        return event;
    }
};

inline constexpr float noHostTempo = std::numeric_limits<float>::quiet_NaN();

} // namespace tessavane

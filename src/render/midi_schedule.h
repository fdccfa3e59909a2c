#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessavane {

// One channel message of a MIDI file at the frame where it is due.
struct MidiEvent {
    std::uint64_t frame = 0;
    std::uint32_t size = 0; // 2 or 3 bytes
    std::array<std::uint8_t, 3> bytes{};
};

// Reads a Standard MIDI File and gives its channel messages, all tracks
// merged in time order, each at the frame nearest to its time in seconds
// (through the file's tempo map) at `sampleRate`. Meta events and system
// exclusive messages are left out: the plug-in takes channel messages only.
// Throws std::runtime_error naming the file and what is wrong with it.
std::vector<MidiEvent> loadMidiSchedule(const std::string& path, double sampleRate);

} // namespace tessavane

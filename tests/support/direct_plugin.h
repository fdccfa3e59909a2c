#pragma once

// Drives the plug-in through its LV2 descriptor without loading the bundle:
// the calls a host makes, on buffers the test owns. Everything the instance
// is given (ports, the MIDI sequence, the URID map) is allocated when the
// object is made, so nothing a test does between construction and
// destruction allocates on the test's side either.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

namespace tessavane {

inline constexpr std::size_t directControlCount = 37;
inline constexpr std::uint32_t directFirstControlPort = 3;
inline constexpr std::uint32_t directMidiPort = 40;
inline constexpr std::uint32_t directEnabledPort = 41;
inline constexpr std::uint32_t directFirstReportPort = 42;
inline constexpr std::size_t directReportCount = 19;

// A URID map owned by one instance: ids count up from 1 in order of first
// request. Instances on different threads never share it.
class DirectUridMap {
public:
    DirectUridMap();
    DirectUridMap(const DirectUridMap&) = delete;
    DirectUridMap& operator=(const DirectUridMap&) = delete;

    LV2_URID map(const char* uri);
    // Null-terminated: urid:map only.
    const LV2_Feature* const* features() const { return featureList.data(); }

private:
    std::vector<std::string> uris; // uris[id - 1]
    LV2_URID_Map mapData{};
    LV2_Feature mapFeature{};
    std::array<const LV2_Feature*, 2> featureList{};
};

// The symbol of one of a tap's controls, taps counted from 1:
// tapSymbol(2, "Level") is "t2Level".
std::string tapSymbol(std::size_t tap, std::string_view control);

class DirectPlugin {
public:
    // The largest block run() accepts.
    static constexpr std::uint32_t maxBlock = 8192;

    explicit DirectPlugin(double rate);
    ~DirectPlugin();
    DirectPlugin(const DirectPlugin&) = delete;
    DirectPlugin& operator=(const DirectPlugin&) = delete;

    bool valid() const { return handle != nullptr; }
    LV2_Handle instance() const { return handle; }
    const LV2_Descriptor& descriptor() const { return *lv2; }
    LV2_URID midiEventType() const { return midiEvent; }

    // Port buffers. Every port is connected at construction: audio to these
    // vectors (maxBlock frames each), controls to `controls`, port 40 to an
    // empty sequence, port 41 to `enabled`, ports 42 on to `reports`.
    // `controls` starts at the defaults hosts are given.
    std::vector<float> input;
    std::vector<float> left;
    std::vector<float> right;
    std::array<float, directControlCount> controls{};
    float enabled = 1.0f;
    std::array<float, directReportCount> reports{};

    // The control port with this symbol; throws std::out_of_range for a
    // symbol the plug-in does not have.
    float& control(std::string_view symbol);
    // The symbol's row (port - 3).
    static std::size_t controlRow(std::string_view symbol);

    void connect(std::uint32_t port, void* data);
    // Puts ports 0 to 60 back on this object's buffers.
    void connectAll();
    void activate();
    void deactivate();

    // Queues an event for the next run(), at a frame relative to its start.
    // Returns false, queueing nothing, when the sequence buffer is full.
    bool queueMidi(std::int64_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    bool queueEvent(std::int64_t frame, LV2_URID type, std::span<const std::uint8_t> body);

    // Processes input[0, frames) into left and right and empties the queue.
    void run(std::uint32_t frames);

private:
    void clearSequence();

    DirectUridMap urids;
    const LV2_Descriptor* lv2 = nullptr;
    LV2_Handle handle = nullptr;
    LV2_URID midiEvent = 0;
    // 8-byte words keep the sequence and its events aligned.
    std::vector<std::uint64_t> sequenceWords;
};

} // namespace tessavane

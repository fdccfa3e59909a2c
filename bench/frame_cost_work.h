#pragma once

// The work the frame-cost comparisons give every build (every tap on a comb
// at full level, Tap 1's mix moved every block, a note pressed and released
// every 16 blocks), and the LV2 build run on it, its binary loaded with
// dlopen as hosts load it. One definition, so the doors' figures compare
// against the same LV2 run.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

namespace frame_cost {

constexpr std::uint32_t blockFrames = 512;
constexpr double rate = 48000.0;
constexpr std::uint32_t firstControlPort = 3;
constexpr std::uint32_t controlCount = 37;
constexpr std::uint32_t t1Mix = 14; // port of Tap 1 mix
// Every tap's module on Comb and its level up: ports of tN Module and Level.
constexpr std::array<std::uint32_t, 4> modulePorts{11, 19, 27, 35};
constexpr std::array<std::uint32_t, 4> levelPorts{9, 17, 25, 33};
// The defaults, by port from 3, as the bundle declares them.
constexpr std::array<float, controlCount> defaults{100, 10,  35, 50, 120, 7,  80,  -50, 0, 9,   3,   100, 50,
                                                   7,   65,  50, 0,  9,   3,  100, 50,  7, 50,  -25, 0,   9,
                                                   3,   100, 50, 7,  0,   25, 0,   9,   3, 100, 50};

// A short decaying click into silence: the combs ring on it.
struct Signal {
    std::vector<float> input = std::vector<float>(blockFrames);
    std::vector<float> left = std::vector<float>(blockFrames);
    std::vector<float> right = std::vector<float>(blockFrames);
    Signal()
    {
        for (std::uint32_t i = 0; i < blockFrames; ++i)
            input[i] = i < 64 ? 0.5f * static_cast<float>(64 - i) / 64.0f : 0.0f;
    }
};

// The moving control's value in block `block`.
inline float mixAt(std::uint64_t block)
{
    return static_cast<float>(block % 100);
}

// Whether block `block` carries a note event: a press on 0, a release on 8.
inline bool notePlayed(std::uint64_t block)
{
    return block % 16 == 0 || block % 16 == 8;
}

inline bool notePressed(std::uint64_t block)
{
    return block % 16 == 0;
}

// The LV2 build instantiated, set up for the work and activated, until it
// goes out of scope. Its ports point into it, so it stays where it was made.
class Lv2Run {
public:
    explicit Lv2Run(const char* binary) : library(dlopen(binary, RTLD_NOW | RTLD_LOCAL))
    {
        auto* entry = library ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor")) : nullptr;
        if (entry == nullptr)
            return;
        const LV2_Feature mapFeature{LV2_URID__map, &map};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        descriptor = entry(0);
        handle = descriptor->instantiate(descriptor, rate, "", features);
        for (std::size_t tap = 0; tap < 4; ++tap) {
            controls[modulePorts[tap] - firstControlPort] = 3.0f;
            controls[levelPorts[tap] - firstControlPort] = 100.0f;
        }
        for (std::uint32_t port = firstControlPort; port < firstControlPort + controlCount; ++port)
            descriptor->connect_port(handle, port, &controls[port - firstControlPort]);
        descriptor->connect_port(handle, 0, signal.input.data());
        descriptor->connect_port(handle, 1, signal.left.data());
        descriptor->connect_port(handle, 2, signal.right.data());
        descriptor->connect_port(handle, 40, sequence.data());
        descriptor->activate(handle);
        lv2_atom_forge_init(&forge, &map);
        midiEvent = map.map(map.handle, LV2_MIDI__MidiEvent);
    }
    ~Lv2Run()
    {
        if (descriptor != nullptr) {
            descriptor->deactivate(handle);
            descriptor->cleanup(handle);
        }
        if (library != nullptr)
            dlclose(library);
    }
    Lv2Run(const Lv2Run&) = delete;
    Lv2Run& operator=(const Lv2Run&) = delete;

    bool loaded() const { return descriptor != nullptr; }

    // Block number `block` of the work, as the host's run call.
    void run(std::uint64_t block)
    {
        controls[t1Mix - firstControlPort] = mixAt(block);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(sequence.data()), sizeof sequence);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        if (notePlayed(block)) {
            const std::uint8_t note[3] = {static_cast<std::uint8_t>(notePressed(block) ? 0x90 : 0x80), 60, 100};
            lv2_atom_forge_frame_time(&forge, 100);
            lv2_atom_forge_atom(&forge, 3, midiEvent);
            lv2_atom_forge_write(&forge, note, 3);
        }
        lv2_atom_forge_pop(&forge, &frame);
        descriptor->run(handle, blockFrames);
    }

    const float* left() const { return signal.left.data(); }

private:
    static LV2_URID mapUri(LV2_URID_Map_Handle self, const char* uri)
    {
        auto& uris = *static_cast<std::vector<std::string>*>(self);
        for (std::size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    void* library;
    std::vector<std::string> uris;
    LV2_URID_Map map{&uris, mapUri};
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    Signal signal;
    std::array<float, controlCount> controls = defaults;
    std::array<std::uint64_t, 512> sequence{};
    LV2_Atom_Forge forge{};
    LV2_URID midiEvent = 0;
};

} // namespace frame_cost

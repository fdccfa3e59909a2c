#pragma once

// A small LV2 host for tests: it finds the built bundle through lilv, offers
// the URID map, owns every port buffer, and drives an instance through the
// LV2 life cycle the way a real host does.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

namespace tessavane {

// The port layout, as a host learns it from the bundle; the host keeps its
// own copy rather than leaning on the engine's headers.
inline constexpr std::uint32_t hostPortCount = 61;
inline constexpr std::uint32_t hostFirstControlPort = 3;
inline constexpr std::size_t hostControlCount = 37;
inline constexpr std::uint32_t hostMidiPort = 40;
inline constexpr std::uint32_t hostEnabledPort = 41;
inline constexpr std::uint32_t hostFirstOutputPort = 42;
inline constexpr std::size_t hostOutputCount = 19;

// The host's URID map and unmap features over one table. Ids count up from
// 1 in the order of first request, and a URI keeps its id for the table's
// life. The features point into the object, so it stays where it is made.
class UridMap {
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    LV2_URID map(const char* uri);
    // The URI of an id, or null for an id never handed out.
    const char* unmap(LV2_URID urid) const;
    // Null-terminated: urid:map, urid:unmap.
    const LV2_Feature* const* features() const { return featureList.data(); }
    LV2_URID_Map* mapFeatureData() { return &mapData; }

private:
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // uris[id - 1]; a deque never moves its strings
    LV2_URID_Map mapData{};
    LV2_URID_Unmap unmapData{};
    LV2_Feature mapFeature{};
    LV2_Feature unmapFeature{};
    std::array<const LV2_Feature*, 3> featureList{};
};

struct LilvNodeFree {
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using LilvNodePtr = std::unique_ptr<LilvNode, LilvNodeFree>;

// An event queued for the atom input, its frame relative to the start of
// the run() call that delivers it.
struct HostEvent {
    std::int64_t frame = 0;
    LV2_URID type = 0;
    std::vector<std::uint8_t> bytes;
};

// An instance with its buffers. Every port but the audio ones is connected
// once, at creation: controls to `controls`, port 40 to the host's atom
// sequence, port 41 to `enabled` and the control outputs to `outputs`. The audio ports are connected afresh for every
// block run() hands over, at the block's place in `input`, `left` and `right`.
class PluginInstance {
public:
    PluginInstance(const LilvPlugin* plugin, UridMap& urids, double rate);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    LilvInstance* get() const { return instance; }
    bool valid() const { return instance != nullptr; }

    // The whole signal of a test. run() reads `input` from `position` on
    // (frames past its end are silence) and writes `left` and `right` at the
    // same frames.
    std::vector<float> input;
    std::vector<float> left;
    std::vector<float> right;
    std::size_t position = 0;
    // Ports 3 to 39, starting at the defaults that the bundle declares.
    std::array<float, hostControlCount> controls{};
    // The bypass switch (1: processing), and ports 42 on as the plug-in last
    // wrote them; both start at the bundle's defaults.
    float enabled = 1.0f;
    std::array<float, hostOutputCount> outputs{};

    // The value of the control port with this symbol; the test fails (and the
    // first control is returned) for an unknown symbol.
    float& control(std::string_view symbol);
    // The value of the control output with this symbol; the test fails for an
    // unknown symbol.
    float output(std::string_view symbol) const;
    void connect(std::uint32_t port, void* data);
    void activate();
    void deactivate();

    // Queues a MIDI message (1 to 3 bytes) for the next run(). The frame is
    // relative to the start of that call; stamps before it or past its end
    // are delivered as they are, in its first or last block.
    template <class... Bytes> void addMidi(std::int64_t frame, Bytes... bytes)
    {
        const std::uint8_t message[] = {static_cast<std::uint8_t>(bytes)...};
        addEvent(frame, midiEventType, message);
    }
    // Queues an event of any atom type.
    void addEvent(std::int64_t frame, LV2_URID type, std::span<const std::uint8_t> body);
    void clearMidi() { pending.clear(); }

    // Processes `frames` frames from `position` on, in blocks of `blockSize`
    // (0: one block), and advances `position`. Each queued event goes to the
    // block that holds its frame, then the queue is emptied. A count of 0
    // still makes one call of the plug-in.
    void run(std::size_t frames, std::size_t blockSize = 0);

private:
    std::uint32_t portIndex(std::string_view symbol) const;
    void writeSequence(std::size_t blockStart, std::size_t blockEnd, bool firstBlock, bool lastBlock);

    LilvInstance* instance = nullptr;
    const LilvPlugin* plugin = nullptr;
    UridMap& urids;
    LV2_URID midiEventType = 0;
    LV2_Atom_Forge forge{};
    std::vector<HostEvent> pending;
    // 8-byte words keep the sequence aligned as the atom format requires.
    std::vector<std::uint64_t> sequenceBuffer;
};

// The world a test host sees: only the build tree's bundle folder is
// scanned, never the system's LV2 folders, so other installed bundles (or an
// installed copy of this one) cannot change what the tests load.
class Lv2Host {
public:
    Lv2Host();
    ~Lv2Host();
    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    LilvWorld* world() const { return lilvWorld; }
    // The plug-in with the Tessavane URI, or null when the bundle lacks it.
    const LilvPlugin* plugin() const { return lilvPlugin; }
    UridMap& urids() { return uridMap; }
    LilvNodePtr uri(const char* text) const { return LilvNodePtr(lilv_new_uri(lilvWorld, text)); }

    // A new instance at the rate, or null when the plug-in refuses it.
    std::unique_ptr<PluginInstance> instantiate(double rate);

private:
    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
    UridMap uridMap;
};

} // namespace tessavane

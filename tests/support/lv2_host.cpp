#include "support/lv2_host.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <lv2/midi/midi.h>

#include "plugin/lv2_interface.h"
#include "support/block_runs.h"

namespace tessavane {

namespace {

// Room for a few thousand short events per block.
constexpr std::size_t sequenceBytes = 64 * 1024;

} // namespace

UridMap::UridMap()
{
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->map(uri); };
    unmapData.handle = this;
    unmapData.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<const UridMap*>(handle)->unmap(urid);
    };
    mapFeature = {LV2_URID__map, &mapData};
    unmapFeature = {LV2_URID__unmap, &unmapData};
    featureList = {&mapFeature, &unmapFeature, nullptr};
}

LV2_URID UridMap::map(const char* uri)
{
    const auto [entry, added] = ids.try_emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
    if (added)
        uris.emplace_back(uri);
    return entry->second;
}

const char* UridMap::unmap(LV2_URID urid) const
{
    if (urid == 0 || urid > uris.size())
        return nullptr;
    return uris[urid - 1].c_str();
}

PluginInstance::PluginInstance(const LilvPlugin* plugin_, UridMap& urids_, double rate)
    : plugin(plugin_), urids(urids_), sequenceBuffer(sequenceBytes / sizeof(std::uint64_t))
{
    midiEventType = urids.map(LV2_MIDI__MidiEvent);
    lv2_atom_forge_init(&forge, urids.mapFeatureData());
    instance = lilv_plugin_instantiate(plugin, rate, urids.features());
    if (instance == nullptr)
        return;

    // A host starts every control at the default the bundle declares.
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    for (std::size_t row = 0; row < hostControlCount && hostFirstControlPort + row < ports; ++row) {
        controls[row] = defaults[hostFirstControlPort + row];
        connect(static_cast<std::uint32_t>(hostFirstControlPort + row), &controls[row]);
    }
    writeSequence(0, 0, true, true);
    connect(hostMidiPort, sequenceBuffer.data());
    if (hostEnabledPort < ports) {
        enabled = defaults[hostEnabledPort];
        connect(hostEnabledPort, &enabled);
    }
    for (std::size_t place = 0; place < hostOutputCount && hostFirstOutputPort + place < ports; ++place) {
        outputs[place] = defaults[hostFirstOutputPort + place];
        connect(static_cast<std::uint32_t>(hostFirstOutputPort + place), &outputs[place]);
    }
}

PluginInstance::~PluginInstance()
{
    if (instance != nullptr)
        lilv_instance_free(instance);
}

// The index of the port with this symbol, or UINT32_MAX.
std::uint32_t PluginInstance::portIndex(std::string_view symbol) const
{
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    for (std::uint32_t port = 0; port < ports; ++port) {
        const LilvPort* p = lilv_plugin_get_port_by_index(plugin, port);
        if (p != nullptr && symbol == lilv_node_as_string(lilv_port_get_symbol(plugin, p)))
            return port;
    }
    return UINT32_MAX;
}

float& PluginInstance::control(std::string_view symbol)
{
    const std::uint32_t port = portIndex(symbol);
    if (port >= hostFirstControlPort && port < hostFirstControlPort + hostControlCount)
        return controls[port - hostFirstControlPort];
    ADD_FAILURE() << "no control port with the symbol " << symbol;
    return controls[0];
}

float PluginInstance::output(std::string_view symbol) const
{
    const std::uint32_t port = portIndex(symbol);
    if (port >= hostFirstOutputPort && port < hostFirstOutputPort + hostOutputCount)
        return outputs[port - hostFirstOutputPort];
    ADD_FAILURE() << "no control output with the symbol " << symbol;
    return 0.0f;
}

void PluginInstance::connect(std::uint32_t port, void* data)
{
    lilv_instance_connect_port(instance, port, data);
}

void PluginInstance::activate()
{
    lilv_instance_activate(instance);
}

void PluginInstance::deactivate()
{
    lilv_instance_deactivate(instance);
}

void PluginInstance::addEvent(std::int64_t frame, LV2_URID type, std::span<const std::uint8_t> body)
{
    pending.push_back(HostEvent{frame, type, {body.begin(), body.end()}});
}

// Forges the sequence of one block: the queued events whose frames fall in
// [blockStart, blockEnd), plus, in the first block, those stamped before the
// call and, in the last block, those stamped past it; times are made
// relative to the block.
void PluginInstance::writeSequence(std::size_t blockStart, std::size_t blockEnd, bool firstBlock, bool lastBlock)
{
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(sequenceBuffer.data()), sequenceBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    const auto start = static_cast<std::int64_t>(blockStart);
    const auto end = static_cast<std::int64_t>(blockEnd);
    for (const HostEvent& event : pending) {
        const bool inBlock = (event.frame >= start || firstBlock) && (event.frame < end || lastBlock);
        if (!inBlock)
            continue;
        lv2_atom_forge_frame_time(&forge, event.frame - start);
        lv2_atom_forge_atom(&forge, static_cast<std::uint32_t>(event.bytes.size()), event.type);
        // An empty body has no bytes to write, nor any to point at.
        if (!event.bytes.empty())
            lv2_atom_forge_write(&forge, event.bytes.data(), static_cast<std::uint32_t>(event.bytes.size()));
    }
    lv2_atom_forge_pop(&forge, &sequence);
}

void PluginInstance::run(std::size_t frames, std::size_t blockSize)
{
    runInBlocks(input, left, right, position, frames, blockSize,
                [this](std::size_t offset, std::size_t count, bool firstBlock, bool lastBlock) {
                    writeSequence(offset, offset + count, firstBlock, lastBlock);
                    connect(0, input.data() + position);
                    connect(1, left.data() + position);
                    connect(2, right.data() + position);
                    lilv_instance_run(instance, static_cast<std::uint32_t>(count));
                });
    pending.clear();
}

Lv2Host::Lv2Host()
{
    lilvWorld = lilv_world_new();
    // LV2_PATH for this world alone: the environment's is ignored.
    LilvNode* path = lilv_new_string(lilvWorld, TESSAVANE_BUNDLE_PATH);
    lilv_world_set_option(lilvWorld, LILV_OPTION_LV2_PATH, path);
    lilv_node_free(path);
    lilv_world_load_all(lilvWorld);

    const LilvNodePtr pluginUriNode = uri(pluginUri);
    lilvPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(lilvWorld), pluginUriNode.get());
}

Lv2Host::~Lv2Host()
{
    lilv_world_free(lilvWorld);
}

std::unique_ptr<PluginInstance> Lv2Host::instantiate(double rate)
{
    if (lilvPlugin == nullptr)
        return nullptr;
    auto instance = std::make_unique<PluginInstance>(lilvPlugin, uridMap, rate);
    if (!instance->valid())
        return nullptr;
    return instance;
}

} // namespace tessavane

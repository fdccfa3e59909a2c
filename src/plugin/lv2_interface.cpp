#include "plugin/lv2_interface.h"

#include <cstring>
#include <memory>

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include "plugin/tap_delay_plugin.h"

namespace tessavane {

namespace {

const LV2_URID_Map* findUridMap(const LV2_Feature* const* features)
{
    if (features == nullptr)
        return nullptr;
    for (const LV2_Feature* const* feature = features; *feature != nullptr; ++feature) {
        // A feature without a URI names nothing; skip it rather than compare it.
        if ((*feature)->URI != nullptr && std::strcmp((*feature)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*>((*feature)->data);
    }
    return nullptr;
}

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = findUridMap(features);
    if (map == nullptr || map->map == nullptr)
        return nullptr;
    // Building an instance makes its wavetables and a delay line: not for
    // a rate it would then refuse.
    if (!Processor::acceptsRate(sampleRate))
        return nullptr;
    std::unique_ptr<TapDelayPlugin> plugin = buildInstance<TapDelayPlugin>();
    if (plugin == nullptr || !plugin->processor.prepare(sampleRate))
        return nullptr;
    plugin->midiEventUrid = map->map(map->handle, LV2_MIDI__MidiEvent);
    plugin->sequenceUrid = map->map(map->handle, LV2_ATOM__Sequence);
    return plugin.release();
}

void connectPort(LV2_Handle instance, uint32_t port, void* data)
{
    auto* plugin = static_cast<TapDelayPlugin*>(instance);
    if (port == inputPort)
        plugin->inputBuffer = static_cast<const float*>(data);
    else if (port == leftOutputPort || port == rightOutputPort)
        plugin->outputBuffers[port - leftOutputPort] = static_cast<float*>(data);
    else if (port < firstControlPort + controlCount)
        plugin->controlPorts[port - firstControlPort] = static_cast<const float*>(data);
    else if (port == midiPort)
        plugin->midiSequence = static_cast<const LV2_Atom_Sequence*>(data);
    else if (port == enabledPort)
        plugin->enabledSwitch = static_cast<const float*>(data);
    else if (port <= lastStatusPort)
        plugin->reportPorts[port - firstReportPort] = static_cast<float*>(data);
}

void activate(LV2_Handle instance)
{
    static_cast<TapDelayPlugin*>(instance)->activate();
}

void run(LV2_Handle instance, uint32_t frames)
{
    static_cast<TapDelayPlugin*>(instance)->run(frames);
}

// Deactivation keeps everything: the next activate resets the engine.
void deactivate(LV2_Handle)
{
}

void cleanup(LV2_Handle instance)
{
    if (instance == nullptr)
        return;
    // The engine's members go in reverse order of declaration: the delay
    // line, the oscillators' tables (fourth to first), then the wavetables.
    delete static_cast<TapDelayPlugin*>(instance);
}

const void* extensionData(const char*)
{
    return nullptr;
}

constexpr LV2_Descriptor descriptor{
    pluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

} // namespace

const LV2_Descriptor& pluginDescriptor()
{
    return descriptor;
}

} // namespace tessavane

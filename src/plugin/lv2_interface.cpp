#include "plugin/lv2_interface.h"

#include <cmath>
#include <cstring>
#include <new>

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

// Builds the engine in place; construction and preparation may run out of
// memory, and then whatever was already built is released, in reverse
// order of construction, along with the instance's memory.
TapDelayPlugin* createInstance(float rate)
{
    void* memory = ::operator new(sizeof(TapDelayPlugin), std::nothrow);
    if (memory == nullptr)
        return nullptr;
    TapDelayPlugin* plugin = nullptr;
    try {
        plugin = new (memory) TapDelayPlugin();
    } catch (const std::exception&) {
        ::operator delete(memory);
        return nullptr;
    }
    try {
        plugin->processor.prepare(rate);
    } catch (const std::exception&) {
        plugin->~TapDelayPlugin();
        ::operator delete(memory);
        return nullptr;
    }
    return plugin;
}

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    const LV2_URID_Map* map = findUridMap(features);
    if (map == nullptr || map->map == nullptr)
        return nullptr;
    // The engine's arithmetic has no meaning at a rate that is not a
    // positive finite number.
    const auto rate = static_cast<float>(sampleRate);
    if (!std::isfinite(rate) || !(rate > 0.0f))
        return nullptr;

    const LV2_URID midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
    const LV2_URID sequence = map->map(map->handle, LV2_ATOM__Sequence);
    TapDelayPlugin* plugin = createInstance(rate);
    if (plugin == nullptr)
        return nullptr;
    plugin->midiEventUrid = midiEvent;
    plugin->sequenceUrid = sequence;
    return plugin;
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
    auto* plugin = static_cast<TapDelayPlugin*>(instance);
    // The engine's members go in reverse order of declaration: the delay
    // line, the oscillators' tables (fourth to first), then the wavetables.
    plugin->~TapDelayPlugin();
    ::operator delete(instance);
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

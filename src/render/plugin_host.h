#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include "render/command_line.h"

namespace tessavane {

// The host's urid:map: URID n stands for uris[n - 1]. The feature record
// points back at this object, so it lives behind a unique_ptr and never
// moves.
struct UridMap {
    std::vector<std::string> uris;
    LV2_URID_Map feature{};
};

LV2_URID mapUri(UridMap& map, const char* uri);

struct WorldDeleter {
    void operator()(LilvWorld* world) const { lilv_world_free(world); }
};
struct InstanceDeleter {
    void operator()(LilvInstance* instance) const { lilv_instance_free(instance); }
};
using InstanceHandle = std::unique_ptr<LilvInstance, InstanceDeleter>;

// A control input as the plug-in's description declares it.
struct ControlPort {
    std::uint32_t index = 0;
    std::string symbol;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    bool integer = false;
    std::vector<std::pair<std::string, float>> labels; // scale points
};

// The ports the renderer connects: one audio input, two audio outputs, the
// control inputs, the MIDI input if there is one, and control outputs
// (connected to scratch values nobody reads).
struct PluginPorts {
    std::uint32_t count = 0;
    std::uint32_t audioIn = 0;
    std::uint32_t audioLeft = 0;
    std::uint32_t audioRight = 0;
    std::optional<std::uint32_t> midiIn;
    std::vector<ControlPort> controls;
    std::vector<std::uint32_t> controlOutputs;
};

struct PresetInfo {
    std::string label;
    std::string uri;
};

// The LV2 world with every bundle on LV2_PATH loaded, and the one plug-in
// the renderer plays through.
struct LoadedPlugin {
    std::unique_ptr<LilvWorld, WorldDeleter> world;
    const LilvPlugin* plugin = nullptr;
    std::unique_ptr<UridMap> urids;
    PluginPorts ports;
};

// Finds the plug-in by URI on LV2_PATH and reads its ports. Throws
// std::runtime_error when it is missing or has ports the renderer cannot
// drive.
LoadedPlugin loadPlugin(const std::string& uri);

// The presets the bundle declares for the plug-in, sorted by label.
std::vector<PresetInfo> findPresets(LoadedPlugin& loaded);

// Control values, one per entry of ports.controls, at their defaults.
std::vector<float> defaultControlValues(const PluginPorts& ports);

// Overwrites `values` with the port values of the preset whose label (in
// any letter case) or URI is `name`. Throws when there is no such preset or
// it sets a control the plug-in lacks or a value outside a port's range.
void applyPreset(LoadedPlugin& loaded, const std::string& name, std::vector<float>& values);

// Applies one --set. The value is a number or the label of one of the
// port's scale points; unknown symbols, unreadable values and values outside
// the port's range throw, naming what the port accepts.
void applySetting(const PluginPorts& ports, const ControlSetting& setting, std::vector<float>& values);

// Instantiates the plug-in at `sampleRate` with urid:map.
InstanceHandle instantiate(LoadedPlugin& loaded, double sampleRate);

} // namespace tessavane

// The bundle's presets as a host sees them through lilv, applied to an
// instance; and the README's tables of presets and ports, the latter exactly the
// one the description generator writes from the parameter table.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>

#include "plugin/lv2_interface.h"
#include "support/lv2_host.h"

namespace tessavane {
namespace {

constexpr double rate = 48000.0;

struct PortValue {
    std::string symbol;
    float value = 0.0f;
    bool isFloat = false; // given as an atom:Float, as every control port takes
};

struct Preset {
    std::string uri;
    std::string label;
    std::vector<PortValue> values;
};

struct ValueCollector {
    LV2_URID floatType = 0;
    std::vector<PortValue> values;
};

void collectValue(const char* symbol, void* data, const void* value, std::uint32_t size, std::uint32_t type)
{
    auto& collector = *static_cast<ValueCollector*>(data);
    PortValue entry{symbol, 0.0f, type == collector.floatType && size == sizeof(float)};
    if (entry.isFloat)
        entry.value = *static_cast<const float*>(value);
    collector.values.push_back(entry);
}

// Sets an instance's control port from a preset, as a host's
// LilvSetPortValueFunc does.
void setControl(const char* symbol, void* data, const void* value, std::uint32_t size, std::uint32_t)
{
    if (size == sizeof(float))
        static_cast<PluginInstance*>(data)->control(symbol) = *static_cast<const float*>(value);
}

// What a render of a short signal through an instance gives: an impulse at
// frame 0, then a burst of noise after the first second.
struct StereoOutput {
    std::vector<float> left;
    std::vector<float> right;
};

class PresetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(host.plugin(), nullptr) << "no plug-in " << pluginUri << " in the bundle";
        const LilvNodePtr presetClass = host.uri(LV2_PRESETS__Preset);
        const LilvNodePtr label = host.uri(LILV_NS_RDFS "label");
        LilvNodes* related = lilv_plugin_get_related(host.plugin(), presetClass.get());
        LILV_FOREACH (nodes, i, related) {
            const LilvNode* node = lilv_nodes_get(related, i);
            lilv_world_load_resource(host.world(), node);
            Preset preset;
            preset.uri = lilv_node_as_uri(node);
            const LilvNodePtr name(lilv_world_get(host.world(), node, label.get(), nullptr));
            preset.label = name ? lilv_node_as_string(name.get()) : "";
            presets.push_back(preset);
        }
        lilv_nodes_free(related);
        for (Preset& preset : presets)
            preset.values = portValues(preset.uri);
    }

    LilvState* stateOf(const std::string& uri)
    {
        const LilvNodePtr node = host.uri(uri.c_str());
        return lilv_state_new_from_world(host.world(), host.urids().mapFeatureData(), node.get());
    }

    std::vector<PortValue> portValues(const std::string& uri)
    {
        LilvState* state = stateOf(uri);
        if (state == nullptr) {
            ADD_FAILURE() << "lilv cannot read the preset " << uri;
            return {};
        }
        ValueCollector collector{host.urids().map(LV2_ATOM__Float), {}};
        lilv_state_emit_port_values(state, collectValue, &collector);
        lilv_state_free(state);
        return collector.values;
    }

    // Renders through a new instance whose controls are the bundle's
    // defaults, or a preset's when `presetUri` is given (applied through
    // lilv before activation, as a host loads a preset).
    StereoOutput render(const std::string& presetUri = "")
    {
        auto instance = host.instantiate(rate);
        if (!instance) {
            ADD_FAILURE() << "the plug-in cannot be instantiated";
            return {};
        }
        if (!presetUri.empty()) {
            LilvState* state = stateOf(presetUri);
            lilv_state_restore(state, instance->get(), setControl, instance.get(), 0, nullptr);
            lilv_state_free(state);
        }
        instance->input.assign(72000, 0.0f);
        instance->input[0] = 0.5f;
        std::uint32_t noise = 1;
        for (std::size_t i = 48000; i < 50400; ++i) {
            noise = noise * 1664525u + 1013904223u;
            instance->input[i] = 0.25f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
        }
        instance->activate();
        instance->run(instance->input.size(), 512);
        instance->deactivate();
        return {instance->left, instance->right};
    }

    const Preset* find(const std::string& label) const
    {
        for (const Preset& preset : presets)
            if (preset.label == label)
                return &preset;
        ADD_FAILURE() << "no preset labelled " << label;
        return nullptr;
    }

    Lv2Host host;
    std::vector<Preset> presets;
};

std::size_t framesFor(double beats, double tempo)
{
    return static_cast<std::size_t>(beats * 60.0 / tempo * rate + 0.5);
}

// Frames after the first and before the noise where either channel leaves
// silence.
std::vector<std::size_t> echoFrames(const StereoOutput& out, float threshold)
{
    std::vector<std::size_t> frames;
    for (std::size_t i = 1; i < std::min<std::size_t>(out.left.size(), 48000); ++i)
        if (std::fabs(out.left[i]) > threshold || std::fabs(out.right[i]) > threshold)
            frames.push_back(i);
    return frames;
}

// The manifest lists every preset, for this plug-in, under its own label;
// none is left only in presets.ttl, where hosts scanning the manifest would
// not find it.
TEST_F(PresetsTest, ManifestListsEveryPresetForThePlugin)
{
    EXPECT_GE(presets.size(), 6u);
    EXPECT_LE(presets.size(), 10u);

    const LilvNodePtr appliesTo = host.uri(LV2_CORE__appliesTo);
    const LilvNodePtr plugin = host.uri(pluginUri);
    std::set<std::string> labels;
    std::set<std::string> listed;
    for (const Preset& preset : presets) {
        SCOPED_TRACE(preset.uri);
        EXPECT_FALSE(preset.label.empty());
        labels.insert(preset.label);
        listed.insert(preset.uri);
        const LilvNodePtr node = host.uri(preset.uri.c_str());
        EXPECT_TRUE(lilv_world_ask(host.world(), node.get(), appliesTo.get(), plugin.get()));
    }
    EXPECT_EQ(labels.size(), presets.size()) << "two presets share a label";

    const LilvNodePtr type = host.uri(LILV_NS_RDF "type");
    const LilvNodePtr presetClass = host.uri(LV2_PRESETS__Preset);
    std::set<std::string> described;
    LilvNodes* all = lilv_world_find_nodes(host.world(), nullptr, type.get(), presetClass.get());
    LILV_FOREACH (nodes, i, all)
        described.insert(lilv_node_as_uri(lilv_nodes_get(all, i)));
    lilv_nodes_free(all);
    EXPECT_EQ(described, listed);
}

// A preset gives every control port of the plug-in a value, once, inside
// the port's range, and whole for stepped ports: loading one lands in the
// same place whatever was set before.
TEST_F(PresetsTest, EveryPresetSetsEveryControlWithinItsRange)
{
    const LilvPlugin* plugin = host.plugin();
    const LilvNodePtr controlClass = host.uri(LV2_CORE__ControlPort);
    const LilvNodePtr inputClass = host.uri(LV2_CORE__InputPort);
    const LilvNodePtr integer = host.uri(LV2_CORE__integer);
    // The bypass switch belongs to the host's bypass button, not to a sound:
    // a preset leaves it where it is.
    const LilvNodePtr designation = host.uri(LV2_CORE__designation);
    const LilvNodePtr bypassSwitch = host.uri(LV2_CORE__enabled);
    struct Range {
        float minimum;
        float maximum;
        bool integer;
    };
    std::map<std::string, Range> controls;
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(ports), maximum(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        LilvNodes* designations = lilv_port_get_value(plugin, port, designation.get());
        const bool bypass = designations != nullptr && lilv_nodes_contains(designations, bypassSwitch.get());
        lilv_nodes_free(designations);
        if (lilv_port_is_a(plugin, port, controlClass.get()) && lilv_port_is_a(plugin, port, inputClass.get()) &&
            !bypass)
            controls[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] =
                Range{minimum[i], maximum[i], lilv_port_has_property(plugin, port, integer.get())};
    }
    ASSERT_EQ(controls.size(), hostControlCount);

    for (const Preset& preset : presets) {
        SCOPED_TRACE(preset.label);
        std::set<std::string> given;
        for (const PortValue& entry : preset.values) {
            SCOPED_TRACE(entry.symbol);
            EXPECT_TRUE(given.insert(entry.symbol).second) << "given twice";
            const auto control = controls.find(entry.symbol);
            ASSERT_NE(control, controls.end()) << "no such control";
            ASSERT_TRUE(entry.isFloat) << "not a float";
            EXPECT_GE(entry.value, control->second.minimum);
            EXPECT_LE(entry.value, control->second.maximum);
            if (control->second.integer) {
                EXPECT_EQ(entry.value, std::trunc(entry.value)) << "not whole";
            }
        }
        EXPECT_EQ(given.size(), controls.size()) << "not every control has a value";
    }
}

// Applied through lilv before activation, every preset changes what the
// plug-in makes of the same signal.
TEST_F(PresetsTest, EveryPresetChangesTheOutput)
{
    const StereoOutput defaults = render();
    ASSERT_FALSE(defaults.left.empty());
    for (const Preset& preset : presets) {
        SCOPED_TRACE(preset.label);
        const StereoOutput out = render(preset.uri);
        ASSERT_EQ(out.left.size(), defaults.left.size());
        float difference = 0.0f;
        for (std::size_t i = 0; i < out.left.size(); ++i)
            difference = std::max(
                {difference, std::fabs(out.left[i] - defaults.left[i]), std::fabs(out.right[i] - defaults.right[i])});
        EXPECT_GT(difference, 0.01f);
    }
}

// The plain-echo presets place their echoes where their values say.
// "Slapback": one echo, a dotted thirty-second after the impulse at 120 BPM,
// and nothing else. "Triplet ping-pong": the first echo a quarter-note
// triplet after it at 110 BPM, hard left.
TEST_F(PresetsTest, PlainEchoPresetsPlaceTheirEchoes)
{
    const Preset* slapback = find("Slapback");
    const Preset* pingPong = find("Triplet ping-pong");
    ASSERT_TRUE(slapback != nullptr && pingPong != nullptr);

    const StereoOutput slap = render(slapback->uri);
    const std::vector<std::size_t> echoes = echoFrames(slap, 1e-4f);
    ASSERT_FALSE(echoes.empty());
    EXPECT_EQ(echoes.front(), framesFor(0.1875, 120.0));
    EXPECT_EQ(echoes.back(), framesFor(0.1875, 120.0)) << "more than one echo";

    const StereoOutput bounce = render(pingPong->uri);
    const std::size_t first = framesFor(2.0 / 3.0, 110.0);
    EXPECT_EQ(echoFrames(bounce, 1e-4f).front(), first);
    EXPECT_GT(std::fabs(bounce.left[first]), 0.1f);
    EXPECT_EQ(bounce.right[first], 0.0f);
}

std::string readme()
{
    std::ifstream file(TESSAVANE_README_PATH);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The README's table of presets names every preset the bundle has.
TEST_F(PresetsTest, ReadmeNamesEveryPreset)
{
    const std::string text = readme();
    for (const Preset& preset : presets)
        EXPECT_NE(text.find("| " + preset.label + " |"), std::string::npos) << preset.label;
}

std::string readAll(std::FILE* stream)
{
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0)
        text.append(chunk, got);
    return text;
}

// The README's table of control ports is exactly what the description
// generator writes from the parameter table, so it cannot drift from the
// ports hosts see.
TEST(ReadmePortTable, IsTheGeneratedOne)
{
    const std::string command = std::string("'") + TESSAVANE_GENERATOR_PATH + "' --markdown";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    const std::string generated = readAll(pipe);
    ASSERT_EQ(pclose(pipe), 0) << generated;

    const std::string text = readme();
    const std::string begin = "<!-- port table: generated by tessavane_generate_description --markdown -->\n";
    const std::string end = "<!-- end of port table -->";
    const std::size_t from = text.find(begin);
    ASSERT_NE(from, std::string::npos) << "the README has no port table marker";
    const std::size_t to = text.find(end, from);
    ASSERT_NE(to, std::string::npos) << "the README's port table has no end marker";
    EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), generated)
        << "the README's port table differs from the generated one; paste the output of\n  " << command
        << "\nbetween the markers";
}

} // namespace
} // namespace tessavane

/*
 * Finds an LV2 plug-in through lilv, describes its ports and works out the control values to run
 * it with. loadPlugin comes first, since the other steps use its world, port description or URID
 * map. Control values live in a plain vector whose rows match ports.controls: defaultControlValues
 * creates it, then applyPreset and applySetting overwrite single rows after checking them against
 * the port's range. A row is therefore not an LV2 port index, which is kept in ControlPort::index.
 * The plug-in instance, the preset state and the preset reader share one URID map, so a type
 * number means the same to all three.
 */
#include "render/plugin_host.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string_view>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>

#include "words/value_parse.h"

namespace tessavane {
namespace {

// For nodes the caller owns, such as those from lilv_new_uri or lilv_world_get. Nodes that lilv
// only lends, such as a port's symbol or a scale point's label, must not be wrapped in it.
struct NodeDeleter {
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

// The C callback behind urid:map. The handle is the UridMap that loadPlugin stored in the feature
// record, so the cast holds only for records set up that way.
LV2_URID mapThroughFeature(LV2_URID_Map_Handle handle, const char* uri)
{
    return mapUri(*static_cast<UridMap*>(handle), uri);
}

std::string lowercase(std::string text)
{
    // Changes only A to Z, whatever the locale, so the bytes of UTF-8 letters outside ASCII pass
    // through as they are and still compare equal to themselves.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return text;
}

// Takes the fallback for a missing node as well as for one that is not numeric, so a range with
// gaps in it still gives usable numbers.
float nodeFloat(const LilvNode* node, float fallback)
{
    return node != nullptr && (lilv_node_is_float(node) || lilv_node_is_int(node)) ? lilv_node_as_float(node)
                                                                                   : fallback;
}

// Shortest decimal text that reads back as the same float: ranges and
// values are shown as the description writes them.
std::string number(float value)
{
    // The shortest form of a float fits well within 32 characters. to_chars writes no terminating
    // zero, so the end of the text has to come from result.ptr.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Builds the hint that ends a rejected value's message. An integer port `x` from 0 to 2 with
// labels A and B gives "x takes whole numbers from 0 to 2 or one of the names 'A', 'B'".
std::string describeRange(const ControlPort& port)
{
    std::string text = port.symbol + " takes " + (port.integer ? "whole numbers from " : "") + number(port.minimum) +
                       " to " + number(port.maximum);
    if (!port.labels.empty()) {
        text += " or one of the names";
        for (std::size_t i = 0; i < port.labels.size(); ++i)
            text += (i == 0 ? " '" : ", '") + port.labels[i].first + "'";
    }
    return text;
}

ControlPort readControlPort(const LilvPlugin* plugin, const LilvPort* port, std::uint32_t index,
                            const LilvNode* integerProperty)
{
    ControlPort control;
    control.index = index;
    control.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
    LilvNode* defaultNode = nullptr;
    LilvNode* minimumNode = nullptr;
    LilvNode* maximumNode = nullptr;
    // lilv leaves a node null where the description gives no such bound; the nodes it does return
    // belong to the caller and are freed below, once their numbers have been read.
    lilv_port_get_range(plugin, port, &defaultNode, &minimumNode, &maximumNode);
    // An undeclared bound becomes infinite, so the range test in checkValue does not limit the
    // value on that side.
    control.minimum = nodeFloat(minimumNode, -std::numeric_limits<float>::infinity());
    control.maximum = nodeFloat(maximumNode, std::numeric_limits<float>::infinity());
    // Without a declared default the port starts at the value nearest to zero within its range: 20
    // to 20000 gives 20, -10 to -2 gives -2, and an unbounded port gives 0.
    control.defaultValue = nodeFloat(defaultNode, std::max(control.minimum, std::min(0.0f, control.maximum)));
    lilv_node_free(defaultNode);
    lilv_node_free(minimumNode);
    lilv_node_free(maximumNode);
    control.integer = lilv_port_has_property(plugin, port, integerProperty);
    // Null when the port has no scale points, which leaves the labels empty.
    if (LilvScalePoints* points = lilv_port_get_scale_points(plugin, port)) {
        LILV_FOREACH (scale_points, i, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, i);
            control.labels.emplace_back(lilv_node_as_string(lilv_scale_point_get_label(point)),
                                        lilv_node_as_float(lilv_scale_point_get_value(point)));
        }
        lilv_scale_points_free(points);
        // Sorting by value gives describeRange a fixed, ascending list of names that does not
        // depend on the order in which lilv hands out the points.
        std::sort(control.labels.begin(), control.labels.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
    }
    return control;
}

PluginPorts describePorts(LilvWorld* world, const LilvPlugin* plugin, const std::string& uri)
{
    const Node inputClass{lilv_new_uri(world, LV2_CORE__InputPort)};
    const Node audioClass{lilv_new_uri(world, LV2_CORE__AudioPort)};
    const Node controlClass{lilv_new_uri(world, LV2_CORE__ControlPort)};
    const Node atomClass{lilv_new_uri(world, LV2_ATOM__AtomPort)};
    const Node midiEvent{lilv_new_uri(world, LV2_MIDI__MidiEvent)};
    const Node integerProperty{lilv_new_uri(world, LV2_CORE__integer)};
    const Node optionalProperty{lilv_new_uri(world, LV2_CORE__connectionOptional)};

    PluginPorts ports;
    ports.count = lilv_plugin_get_num_ports(plugin);
    std::vector<std::uint32_t> audioInputs;
    std::vector<std::uint32_t> audioOutputs;
    // Walking by index fixes the order of the results: controls end up in ascending port order,
    // and the audio output with the lower index becomes the left channel.
    for (std::uint32_t i = 0; i < ports.count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool input = lilv_port_is_a(plugin, port, inputClass.get());
        // The order of the tests matters. Only the first atom input that supports MIDI events is
        // taken as the MIDI input; a second one falls through to the last test, like any port of
        // an unhandled kind. There an optional port is left out of the description, while a
        // required one ends the load, because it would have to be connected before the plug-in
        // could run.
        if (lilv_port_is_a(plugin, port, audioClass.get()))
            (input ? audioInputs : audioOutputs).push_back(i);
        else if (lilv_port_is_a(plugin, port, controlClass.get()) && input)
            ports.controls.push_back(readControlPort(plugin, port, i, integerProperty.get()));
        else if (lilv_port_is_a(plugin, port, controlClass.get()))
            ports.controlOutputs.push_back(i);
        else if (lilv_port_is_a(plugin, port, atomClass.get()) && input &&
                 lilv_port_supports_event(plugin, port, midiEvent.get()) && !ports.midiIn)
            ports.midiIn = i;
        else if (!lilv_port_has_property(plugin, port, optionalProperty.get()))
            throw std::runtime_error("plug-in " + uri + " has a port (" +
                                     lilv_node_as_string(lilv_port_get_symbol(plugin, port)) +
                                     ") this renderer cannot connect");
    }
    // This must come before the fixed indices below, which rely on exactly one input and two
    // outputs.
    if (audioInputs.size() != 1 || audioOutputs.size() != 2)
        throw std::runtime_error("plug-in " + uri + " has " + std::to_string(audioInputs.size()) +
                                 " audio inputs and " + std::to_string(audioOutputs.size()) +
                                 " audio outputs; the renderer plays one input into two outputs");
    ports.audioIn = audioInputs[0];
    ports.audioLeft = audioOutputs[0];
    ports.audioRight = audioOutputs[1];
    return ports;
}

// The row of the control with this symbol in ports.controls (and in the
// control values).
std::size_t findControl(const PluginPorts& ports, const std::string& symbol, const std::string& origin)
{
    // Symbols are compared exactly, letter case included. The origin text names the --set or
    // preset at fault and opens the message if the search fails.
    for (std::size_t row = 0; row < ports.controls.size(); ++row)
        if (ports.controls[row].symbol == symbol)
            return row;
    std::string known;
    for (const ControlPort& control : ports.controls)
        known += (known.empty() ? "" : ", ") + control.symbol;
    throw std::runtime_error(origin + ": the plug-in has no control '" + symbol + "'; its controls are " + known);
}

// Accepts a value for a port or says what the port takes instead.
void checkValue(const ControlPort& port, float value, const std::string& origin)
{
    // A NaN fails both comparisons and so counts as out of range.
    const bool inRange = value >= port.minimum && value <= port.maximum;
    // For an integer port 2.5 is refused because its truncation, 2, differs from it, while 2.0
    // passes.
    const bool whole = !port.integer || value == std::trunc(value);
    if (!inRange || !whole)
        throw std::runtime_error(origin + ": " + number(value) +
                                 (inRange ? " is not a whole number" : " is out of range") + "; " +
                                 describeRange(port));
}

std::optional<float> parseNumber(const std::string& text)
{
    float value = 0.0f;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale, so the decimal sign is a point everywhere. The whole text
    // must be consumed: "1/8 D" stops after the 1 and gives nothing, which lets applySetting try
    // it as words. "inf" and "nan" do parse, and are turned away by isfinite.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// What lilv reports for one port of a preset, before it is checked against
// the plug-in's ports.
struct PresetPortValue {
    std::string symbol;
    std::optional<float> value; // empty: not a number
};

// Passed to lilv as the callback's user data. The type numbers must come from the map the state
// was loaded with, or collectPresetValue would recognise none of the values.
struct PresetReader {
    LV2_URID floatType = 0;
    LV2_URID doubleType = 0;
    LV2_URID intType = 0;
    LV2_URID longType = 0;
    std::vector<PresetPortValue> values;
};

void collectPresetValue(const char* symbol, void* data, const void* value, std::uint32_t size, std::uint32_t type)
{
    auto& reader = *static_cast<PresetReader*>(data);
    // The symbol is copied because applyPreset frees the state before it looks at the entries. A
    // value of another type or size stays empty here, and applyPreset reports it once lilv has
    // returned.
    PresetPortValue entry{symbol, std::nullopt};
    if (type == reader.floatType && size == sizeof(float))
        entry.value = *static_cast<const float*>(value);
    else if (type == reader.doubleType && size == sizeof(double))
        entry.value = static_cast<float>(*static_cast<const double*>(value));
    else if (type == reader.intType && size == sizeof(std::int32_t))
        entry.value = static_cast<float>(*static_cast<const std::int32_t*>(value));
    else if (type == reader.longType && size == sizeof(std::int64_t))
        entry.value = static_cast<float>(*static_cast<const std::int64_t*>(value));
    reader.values.push_back(entry);
}

// lilv cannot make a bundle's URI of a relative folder on LV2_PATH and
// crashes on it, so it is given the same folders, the relative ones made
// absolute against the working directory. `~` is lilv's to expand.
void searchLv2PathFromHere(LilvWorld* world)
{
    // With the variable unset no option is given, and lilv searches its default folders.
    const char* path = std::getenv("LV2_PATH");
    if (path == nullptr)
        return;
    std::string folders;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // On the last folder colon is npos, so substr takes all that remains, and the next line
        // empties rest to end the loop.
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // Skipping empty entries also keeps front() below valid. Run from /work, "lv2::/opt/lv2"
        // becomes "/work/lv2:/opt/lv2".
        if (folder.empty())
            continue;
        if (!folders.empty())
            folders += ':';
        const bool absolute = folder.front() == '/' || folder.front() == '~';
        folders += absolute ? std::string(folder) : std::filesystem::absolute(folder).string();
    }
    const Node value{lilv_new_string(world, folders.c_str())};
    lilv_world_set_option(world, LILV_OPTION_LV2_PATH, value.get());
}

std::string presetNames(const std::vector<PresetInfo>& presets)
{
    std::string names;
    for (const PresetInfo& preset : presets)
        names += (names.empty() ? "'" : ", '") + preset.label + "'";
    return names.empty() ? "none" : names;
}

} // namespace

LV2_URID mapUri(UridMap& map, const char* uri)
{
    // Numbers start at 1 because LV2 reserves URID 0 for "no URI": the first URI mapped gets 1,
    // the second 2. A number is a position in the list, so entries must never be removed or
    // reordered while a plug-in may hold one.
    const auto found = std::find(map.uris.begin(), map.uris.end(), uri);
    if (found != map.uris.end())
        return static_cast<LV2_URID>(found - map.uris.begin() + 1);
    map.uris.emplace_back(uri);
    return static_cast<LV2_URID>(map.uris.size());
}

LoadedPlugin loadPlugin(const std::string& uri)
{
    LoadedPlugin loaded;
    loaded.world.reset(lilv_world_new());
    // The search path has to be set before lilv_world_load_all, which is the call that reads it.
    searchLv2PathFromHere(loaded.world.get());
    lilv_world_load_all(loaded.world.get());
    const Node uriNode{lilv_new_uri(loaded.world.get(), uri.c_str())};
    // The plug-in is lent by the world and stays valid only as long as the world does, which is
    // why LoadedPlugin keeps both.
    loaded.plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(loaded.world.get()), uriNode.get());
    if (loaded.plugin == nullptr) {
        const char* path = std::getenv("LV2_PATH");
        throw std::runtime_error("plug-in " + uri + " not found on LV2_PATH (" +
                                 (path != nullptr ? std::string(path) : std::string("not set: the default folders")) +
                                 "); install the bundle or point LV2_PATH at the folder that holds tessavane.lv2");
    }
    loaded.urids = std::make_unique<UridMap>();
    loaded.urids->feature = {loaded.urids.get(), mapThroughFeature};
    loaded.ports = describePorts(loaded.world.get(), loaded.plugin, uri);
    return loaded;
}

std::vector<PresetInfo> findPresets(LoadedPlugin& loaded)
{
    LilvWorld* world = loaded.world.get();
    const Node presetClass{lilv_new_uri(world, LV2_PRESETS__Preset)};
    const Node labelProperty{lilv_new_uri(world, LILV_NS_RDFS "label")};
    std::vector<PresetInfo> presets;
    LilvNodes* related = lilv_plugin_get_related(loaded.plugin, presetClass.get());
    LILV_FOREACH (nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        // The preset's own data usually sits in a separate file that loading the bundles does not
        // read, so without this call the label lookup below would find nothing.
        lilv_world_load_resource(world, preset);
        const Node label{lilv_world_get(world, preset, labelProperty.get(), nullptr)};
        const std::string uri = lilv_node_as_uri(preset);
        // A preset without a label is listed under its URI. Both strings are copies, so they
        // outlast the nodes freed below.
        presets.push_back({label ? lilv_node_as_string(label.get()) : uri, uri});
    }
    lilv_nodes_free(related);
    std::sort(presets.begin(), presets.end(),
              [](const PresetInfo& a, const PresetInfo& b) { return a.label < b.label; });
    return presets;
}

std::vector<float> defaultControlValues(const PluginPorts& ports)
{
    std::vector<float> values;
    for (const ControlPort& control : ports.controls)
        values.push_back(control.defaultValue);
    return values;
}

void applyPreset(LoadedPlugin& loaded, const std::string& name, std::vector<float>& values)
{
    const std::vector<PresetInfo> presets = findPresets(loaded);
    // Labels match in any ASCII letter case, URIs only exactly. Should several presets match, the
    // first in label order is taken.
    const auto chosen = std::find_if(presets.begin(), presets.end(), [&](const PresetInfo& preset) {
        return lowercase(preset.label) == lowercase(name) || preset.uri == name;
    });
    if (chosen == presets.end())
        throw std::runtime_error("no preset named '" + name + "'; the presets are " + presetNames(presets));

    LilvWorld* world = loaded.world.get();
    UridMap& urids = *loaded.urids;
    const Node presetNode{lilv_new_uri(world, chosen->uri.c_str())};
    LilvState* state = lilv_state_new_from_world(world, &urids.feature, presetNode.get());
    if (state == nullptr)
        throw std::runtime_error("preset '" + chosen->label + "' could not be read");
    // Mapping through the same UridMap gives the very numbers that lilv received for the state's
    // values. The order here follows the fields of PresetReader.
    PresetReader reader{mapUri(urids, LV2_ATOM__Float),
                        mapUri(urids, LV2_ATOM__Double),
                        mapUri(urids, LV2_ATOM__Int),
                        mapUri(urids, LV2_ATOM__Long),
                        {}};
    lilv_state_emit_port_values(state, collectPresetValue, &reader);
    // The entries are copies by now, so the state can go before the loop below, whose checks may
    // throw.
    lilv_state_free(state);

    const std::string origin = "preset '" + chosen->label + "'";
    for (const PresetPortValue& entry : reader.values) {
        const std::size_t row = findControl(loaded.ports, entry.symbol, origin);
        if (!entry.value)
            throw std::runtime_error(origin + ": the value of " + entry.symbol + " is not a number");
        checkValue(loaded.ports.controls[row], *entry.value, origin + " sets " + entry.symbol);
        // Controls the preset does not mention keep the value they had, normally the default.
        values[row] = *entry.value;
    }
}

// A value named in the plug-in's own words ("Comb", "1/8 D", "A4", "-6 dB"),
// read as its window reads a typed text, with the other controls' values as
// the context (a comb's Amount reads seconds); nothing for a text that means
// no value of the control.
std::optional<float> valueInWords(const PluginPorts& ports, const std::vector<float>& values, const std::string& symbol,
                                  const std::string& text)
{
    // ControlTable and the plug-in's ports may be ordered differently, so they are matched by
    // symbol. A table row with no matching port keeps its default in the context.
    ControlValues context = defaultControlValues();
    std::optional<std::size_t> tableRow;
    for (std::size_t row = 0; row < controlCount; ++row) {
        for (std::size_t port = 0; port < ports.controls.size(); ++port)
            if (ports.controls[port].symbol == ControlTable[row].symbol)
                context[row] = values[port];
        if (symbol == ControlTable[row].symbol)
            tableRow = row;
    }
    // The control exists as a port but has no row in ControlTable, so there are no words to read
    // it by.
    if (!tableRow)
        return std::nullopt;
    return parseOwnValue(*tableRow, text, context);
}

void applySetting(const PluginPorts& ports, const ControlSetting& setting, std::vector<float>& values)
{
    const std::string origin = "--set " + setting.symbol + "=" + setting.value;
    const std::size_t row = findControl(ports, setting.symbol, origin);
    const ControlPort& port = ports.controls[row];
    // A plain number takes precedence; only a text that is not entirely a number is read as words.
    // Since values already holds the earlier settings, the order of several --set can matter for
    // words that depend on another control.
    std::optional<float> value = parseNumber(setting.value);
    if (!value)
        value = valueInWords(ports, values, setting.symbol, setting.value);
    if (!value)
        throw std::runtime_error(origin + ": '" + setting.value + "' is not a number; " + describeRange(port));
    // A value read from words passes the same range and whole-number test as a typed number.
    checkValue(port, *value, origin);
    values[row] = *value;
}

InstanceHandle instantiate(LoadedPlugin& loaded, double sampleRate)
{
    // The feature list and its record are needed only during the call, but the plug-in may keep
    // the pointer to the map itself, so `loaded` must outlive the instance.
    const LV2_Feature mapFeature{LV2_URID__map, &loaded.urids->feature};
    // LV2 expects the feature list to end with a null pointer.
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    InstanceHandle instance{lilv_plugin_instantiate(loaded.plugin, sampleRate, features)};
    if (!instance)
        throw std::runtime_error("the plug-in could not be instantiated at " + std::to_string(std::lround(sampleRate)) +
                                 " Hz");
    return instance;
}

} // namespace tessavane

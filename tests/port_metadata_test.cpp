// What a strict host or linter reads about each port of the built bundle:
// integer ports give whole numbers as integer literals, and every port says
// what it is for and belongs to a group a host can show (each tap's eight
// controls together). Hosts also read the designations (the tempo port is
// driven from the transport, the MIDI port takes the host's control events),
// the units they print, and the stepped ports' named steps.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/time/time.h>
#include <lv2/units/units.h>

#include "params/control_table.h"
#include "plugin/lv2_interface.h"
#include "support/lv2_host.h"

namespace tessavane {
namespace {

constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* rdfsComment = "http://www.w3.org/2000/01/rdf-schema#comment";
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

class PortMetadata : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(host.plugin(), nullptr) << "no plug-in " << pluginUri << " in the bundle"; }

    const LilvPort* port(std::uint32_t index) const { return lilv_plugin_get_port_by_index(host.plugin(), index); }

    // Every value of the port's property, as the node strings.
    std::vector<LilvNode*> values(std::uint32_t index, const char* property) const
    {
        std::vector<LilvNode*> found;
        LilvNodes* nodes = lilv_port_get_value(host.plugin(), port(index), host.uri(property).get());
        LILV_FOREACH (nodes, it, nodes)
            found.push_back(lilv_node_duplicate(lilv_nodes_get(nodes, it)));
        lilv_nodes_free(nodes);
        return found;
    }

    // The one value of a property of any subject, or null.
    LilvNodePtr valueOf(const LilvNode* subject, const char* property) const
    {
        return LilvNodePtr(lilv_world_get(host.world(), subject, host.uri(property).get(), nullptr));
    }

    bool isA(const LilvNode* subject, const char* classUri) const
    {
        return lilv_world_ask(host.world(), subject, host.uri(rdfType).get(), host.uri(classUri).get());
    }

    // The port's single group, as a URI; empty when it has none or several.
    std::string groupOf(std::uint32_t index) const
    {
        std::vector<LilvNode*> groups = values(index, LV2_PORT_GROUPS__group);
        const std::string uri = groups.size() == 1 && lilv_node_is_uri(groups[0]) ? lilv_node_as_uri(groups[0]) : "";
        for (LilvNode* node : groups)
            lilv_node_free(node);
        return uri;
    }

    // The URIs of every value of a port's property, in any order.
    std::set<std::string> uris(std::uint32_t index, const char* property) const
    {
        std::set<std::string> found;
        for (LilvNode* node : values(index, property)) {
            found.insert(lilv_node_is_uri(node) ? lilv_node_as_uri(node) : "(not a URI)");
            lilv_node_free(node);
        }
        return found;
    }

    std::uint32_t indexOf(const char* symbol) const
    {
        LilvNodePtr name(lilv_new_string(host.world(), symbol));
        const LilvPort* found = lilv_plugin_get_port_by_symbol(host.plugin(), name.get());
        return found == nullptr ? hostPortCount : lilv_port_get_index(host.plugin(), found);
    }

    // The port a host finds for a designation, by symbol; empty for none.
    std::string designatedPort(const char* portClass, const char* designation) const
    {
        const LilvPort* found =
            lilv_plugin_get_port_by_designation(host.plugin(), host.uri(portClass).get(), host.uri(designation).get());
        return found == nullptr ? "" : lilv_node_as_string(lilv_port_get_symbol(host.plugin(), found));
    }

    Lv2Host host;
};

TEST_F(PortMetadata, EveryPortSaysWhatItIsFor)
{
    for (std::uint32_t index = 0; index < hostPortCount; ++index) {
        SCOPED_TRACE(index);
        std::vector<LilvNode*> comments = values(index, rdfsComment);
        ASSERT_EQ(comments.size(), 1u);
        EXPECT_TRUE(lilv_node_is_string(comments[0]));
        EXPECT_GT(std::string(lilv_node_as_string(comments[0])).size(), 20u);
        lilv_node_free(comments[0]);
    }
}

// Integer ports (the stepped ones and any other marked lv2:integer) carry
// xsd:integer literals; the others decimals.
TEST_F(PortMetadata, IntegerPortsHaveIntegerLiterals)
{
    std::size_t integerPorts = 0;
    for (const ControlSpec& control : ControlTable) {
        SCOPED_TRACE(control.symbol);
        const bool declared =
            lilv_port_has_property(host.plugin(), port(control.port), host.uri(LV2_CORE__integer).get());
        EXPECT_EQ(declared, control.integer);
        integerPorts += declared ? 1 : 0;
        for (const char* property : {LV2_CORE__default, LV2_CORE__minimum, LV2_CORE__maximum}) {
            SCOPED_TRACE(property);
            std::vector<LilvNode*> literal = values(control.port, property);
            ASSERT_EQ(literal.size(), 1u);
            if (control.integer)
                EXPECT_TRUE(lilv_node_is_int(literal[0])) << lilv_node_as_string(literal[0]);
            else
                EXPECT_TRUE(lilv_node_is_float(literal[0])) << lilv_node_as_string(literal[0]);
            lilv_node_free(literal[0]);
        }
    }
    EXPECT_GT(integerPorts, 0u);
}

// Each tap's eight controls share the tap's group; the other controls, and
// the MIDI input that drives them, are in the global one. The input is a
// mono input group, the outputs a stereo output group.
TEST_F(PortMetadata, EveryPortIsInTheGroupAHostShowsItIn)
{
    const std::string base = std::string(pluginUri) + "#";
    std::map<std::string, std::set<std::uint32_t>> members;
    for (std::uint32_t index = 0; index < hostPortCount; ++index) {
        SCOPED_TRACE(index);
        const std::string group = groupOf(index);
        ASSERT_FALSE(group.empty());
        members[group].insert(index);
    }

    // The bypass switch, the chord and the output meters are global; each
    // tap's played pitch, played level and meter sit with its controls.
    std::map<std::string, std::set<std::uint32_t>> expected{
        {base + "audioIn", {0}},
        {base + "out", {1, 2}},
        {base + "global", {hostMidiPort, 41, 42, 43, 44, 45, 46, 59, 60}}};
    for (const ControlSpec& control : ControlTable) {
        const std::size_t row = control.port - firstControlPort;
        const std::string group =
            row < firstTapRow ? "global" : "tap" + std::to_string((row - firstTapRow) / controlsPerTap + 1);
        expected[base + group].insert(control.port);
    }
    for (std::uint32_t tap = 0; tap < 4; ++tap)
        for (std::uint32_t report = 0; report < 3; ++report)
            expected[base + "tap" + std::to_string(tap + 1)].insert(47 + 3 * tap + report);
    EXPECT_EQ(members, expected);
    for (int tap = 1; tap <= 4; ++tap)
        EXPECT_EQ(members[base + "tap" + std::to_string(tap)].size(), controlsPerTap + 3) << tap;

    // Group symbols share one namespace with the port symbols.
    std::set<std::string> symbols;
    for (std::uint32_t index = 0; index < hostPortCount; ++index)
        symbols.insert(lilv_node_as_string(lilv_port_get_symbol(host.plugin(), port(index))));
    ASSERT_EQ(symbols.size(), hostPortCount);
    for (const auto& [uri, ports] : members) {
        SCOPED_TRACE(uri);
        LilvNodePtr group = host.uri(uri.c_str());
        EXPECT_TRUE(isA(group.get(), LV2_PORT_GROUPS__Group) || isA(group.get(), LV2_PORT_GROUPS__InputGroup) ||
                    isA(group.get(), LV2_PORT_GROUPS__OutputGroup));
        LilvNodePtr symbol = valueOf(group.get(), LV2_CORE__symbol);
        LilvNodePtr label = valueOf(group.get(), rdfsLabel);
        LilvNodePtr name = valueOf(group.get(), LV2_CORE__name);
        ASSERT_TRUE(symbol && label && name);
        EXPECT_TRUE(symbols.insert(lilv_node_as_string(symbol.get())).second)
            << lilv_node_as_string(symbol.get()) << " is already a port's or a group's symbol";
        EXPECT_GT(std::string(lilv_node_as_string(label.get())).size(), 0u);
        EXPECT_STREQ(lilv_node_as_string(name.get()), lilv_node_as_string(label.get()));
    }

    const LilvNodePtr input = host.uri((base + "audioIn").c_str());
    EXPECT_TRUE(isA(input.get(), LV2_PORT_GROUPS__InputGroup));
    EXPECT_TRUE(isA(input.get(), LV2_PORT_GROUPS__MonoGroup));
    const LilvNodePtr output = host.uri((base + "out").c_str());
    EXPECT_TRUE(isA(output.get(), LV2_PORT_GROUPS__OutputGroup));
    EXPECT_TRUE(isA(output.get(), LV2_PORT_GROUPS__StereoGroup));

    const struct {
        std::uint32_t index;
        const char* designation;
    } channels[] = {{0, LV2_PORT_GROUPS__center}, {1, LV2_PORT_GROUPS__left}, {2, LV2_PORT_GROUPS__right}};
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel.index);
        std::vector<LilvNode*> designations = values(channel.index, LV2_CORE__designation);
        ASSERT_EQ(designations.size(), 1u);
        EXPECT_STREQ(lilv_node_as_uri(designations[0]), channel.designation);
        lilv_node_free(designations[0]);
    }
}

// What a host reads about a control port besides its range: the unit it
// prints, the role it gives the port, and for the stepped ports their named
// steps (an enumeration, shown as a list) within strict bounds.
struct ControlTraits {
    const char* symbol; // for the taps, the part after "tN"
    const char* unit;
    const char* designation;
    std::vector<std::string> steps;
    bool strictBounds;
};

const std::vector<std::string> noteValues{"1/32 T", "1/32",  "1/16 T", "1/32 D", "1/16",  "1/8 T", "1/16 D", "1/8",
                                          "1/4 T",  "1/8 D", "1/4",    "1/2 T",  "1/4 D", "1/2",   "1/1 T",  "1/2 D",
                                          "1/1",    "2/1 T", "1/1 D",  "2/1",    "4/1 T", "2/1 D", "4/1"};
const std::vector<std::string> tapNoteValues(noteValues.begin(), noteValues.begin() + 17);

const ControlTraits globalTraits[] = {
    {"input", LV2_UNITS__pc, nullptr, {}, false},
    {"fbTime", nullptr, nullptr, noteValues, true},
    {"feedback", LV2_UNITS__pc, nullptr, {}, false},
    {"mix", LV2_UNITS__pc, nullptr, {}, false},
    {"tempo", LV2_UNITS__bpm, LV2_TIME__beatsPerMinute, {}, false},
};
const ControlTraits tapTraits[] = {
    {"Time", nullptr, nullptr, tapNoteValues, true},
    {"Level", LV2_UNITS__pc, nullptr, {}, false},
    {"Pan", LV2_UNITS__pc, nullptr, {}, false},
    {"Module", nullptr, nullptr, {"Off", "Ladder", "Ring mod", "Comb", "Odd comb"}, true},
    {"Note", nullptr, nullptr, {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}, true},
    {"Octave", LV2_UNITS__oct, nullptr, {}, true},
    {"Mix", LV2_UNITS__pc, nullptr, {}, false},
    {"Amount", LV2_UNITS__pc, nullptr, {}, false},
};

// Every control port with its traits, the taps' rows once for each tap.
std::vector<std::pair<std::string, const ControlTraits*>> everyControl()
{
    std::vector<std::pair<std::string, const ControlTraits*>> controls;
    for (const ControlTraits& traits : globalTraits)
        controls.emplace_back(traits.symbol, &traits);
    for (int tap = 1; tap <= 4; ++tap)
        for (const ControlTraits& traits : tapTraits)
            controls.emplace_back("t" + std::to_string(tap) + traits.symbol, &traits);
    return controls;
}

std::set<std::string> setOf(const char* uri)
{
    return uri == nullptr ? std::set<std::string>{} : std::set<std::string>{uri};
}

TEST_F(PortMetadata, ControlsCarryTheUnitsRolesAndStepsHostsRead)
{
    const auto controls = everyControl();
    ASSERT_EQ(controls.size(), hostControlCount);
    for (const auto& [symbol, traits] : controls) {
        SCOPED_TRACE(symbol);
        const std::uint32_t index = indexOf(symbol.c_str());
        ASSERT_LT(index, hostPortCount);
        EXPECT_EQ(uris(index, LV2_UNITS__unit), setOf(traits->unit));
        EXPECT_EQ(uris(index, LV2_CORE__designation), setOf(traits->designation));
        const auto hasProperty = [&](const char* property) {
            return lilv_port_has_property(host.plugin(), port(index), host.uri(property).get());
        };
        EXPECT_EQ(hasProperty(LV2_CORE__enumeration), !traits->steps.empty());
        EXPECT_EQ(hasProperty(LV2_PORT_PROPS__hasStrictBounds), traits->strictBounds);

        // The steps by value: step k is value k.
        std::vector<std::string> steps;
        LilvScalePoints* points = lilv_port_get_scale_points(host.plugin(), port(index));
        LILV_FOREACH (scale_points, it, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, it);
            const float value = lilv_node_as_float(lilv_scale_point_get_value(point));
            const auto step = static_cast<std::size_t>(value);
            ASSERT_EQ(static_cast<float>(step), value);
            if (steps.size() <= step)
                steps.resize(step + 1);
            steps[step] = lilv_node_as_string(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(points);
        EXPECT_EQ(steps, traits->steps);
    }
}

// Hosts look a port up by its designation: the tempo port follows the
// transport's tempo, and the MIDI port receives the host's control events.
// Nothing else claims either role.
TEST_F(PortMetadata, HostsFindTheTempoAndTheMidiInputByTheirDesignations)
{
    EXPECT_EQ(designatedPort(LV2_CORE__InputPort, LV2_TIME__beatsPerMinute), "tempo");
    EXPECT_EQ(designatedPort(LV2_CORE__ControlPort, LV2_TIME__beatsPerMinute), "tempo");
    EXPECT_EQ(designatedPort(LV2_CORE__InputPort, LV2_CORE__control), "midiIn");
    EXPECT_EQ(designatedPort(LV2_ATOM__AtomPort, LV2_CORE__control), "midiIn");

    std::map<std::string, std::uint32_t> designated;
    for (std::uint32_t index = 0; index < hostPortCount; ++index)
        for (const std::string& designation : uris(index, LV2_CORE__designation))
            ++designated[designation];
    EXPECT_EQ(designated[LV2_TIME__beatsPerMinute], 1u);
    EXPECT_EQ(designated[LV2_CORE__control], 1u);
    EXPECT_EQ(uris(hostMidiPort, LV2_CORE__designation), setOf(LV2_CORE__control));
}

// The ports after the MIDI input, as a host reads them: direction, range,
// default, unit and integer-ness, written out here from what the ports
// mean rather than from the plug-in's own table.
TEST_F(PortMetadata, StatusPortsSayWhatTheyReport)
{
    struct Expected {
        std::uint32_t index;
        std::string symbol;
        bool output;
        float minimum;
        float maximum;
        float defaultValue;
        const char* unit; // null: none
        bool integer;
    };
    constexpr const char* note = LV2_UNITS__midiNote;
    constexpr const char* db = LV2_UNITS__db;
    std::vector<Expected> expected{
        {41, "enabled", false, 0, 1, 1, nullptr, true},    {42, "chordNote1", true, -1, 127, -1, note, true},
        {43, "chordNote2", true, -1, 127, -1, note, true}, {44, "chordNote3", true, -1, 127, -1, note, true},
        {45, "chordNote4", true, -1, 127, -1, note, true}, {46, "chordState", true, 0, 2, 0, nullptr, true},
        {59, "meterLeft", true, -90, 24, -90, db, false},  {60, "meterRight", true, -90, 24, -90, db, false}};
    const float levels[] = {80, 65, 50, 0};
    for (std::uint32_t tap = 0; tap < 4; ++tap) {
        const std::string t = "t" + std::to_string(tap + 1);
        const std::uint32_t first = 47 + 3 * tap;
        expected.push_back({first, t + "PlayedPitch", true, 24, 131, 69, note, false});
        expected.push_back({first + 1, t + "PlayedLevel", true, 0, 100, levels[tap], LV2_UNITS__pc, false});
        expected.push_back({first + 2, t + "Meter", true, -90, 24, -90, db, false});
    }
    ASSERT_EQ(expected.size(), 20u);

    for (const Expected& e : expected) {
        SCOPED_TRACE(e.symbol);
        const LilvPort* p = port(e.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(lilv_node_as_string(lilv_port_get_symbol(host.plugin(), p)), e.symbol);
        EXPECT_TRUE(lilv_port_is_a(host.plugin(), p, host.uri(LV2_CORE__ControlPort).get()));
        EXPECT_TRUE(
            lilv_port_is_a(host.plugin(), p, host.uri(e.output ? LV2_CORE__OutputPort : LV2_CORE__InputPort).get()));
        LilvNode* defaultValue = nullptr;
        LilvNode* minimum = nullptr;
        LilvNode* maximum = nullptr;
        lilv_port_get_range(host.plugin(), p, &defaultValue, &minimum, &maximum);
        ASSERT_TRUE(defaultValue && minimum && maximum);
        EXPECT_EQ(lilv_node_as_float(minimum), e.minimum);
        EXPECT_EQ(lilv_node_as_float(maximum), e.maximum);
        EXPECT_EQ(lilv_node_as_float(defaultValue), e.defaultValue);
        for (LilvNode* literal : {defaultValue, minimum, maximum}) {
            EXPECT_EQ(lilv_node_is_int(literal), e.integer) << lilv_node_as_string(literal);
            lilv_node_free(literal);
        }
        EXPECT_EQ(lilv_port_has_property(host.plugin(), p, host.uri(LV2_CORE__integer).get()), e.integer);
        std::vector<LilvNode*> units = values(e.index, LV2_UNITS__unit);
        if (e.unit == nullptr) {
            EXPECT_TRUE(units.empty());
        } else {
            ASSERT_EQ(units.size(), 1u);
            EXPECT_STREQ(lilv_node_as_uri(units[0]), e.unit);
        }
        for (LilvNode* unit : units)
            lilv_node_free(unit);
    }
}

// A port's scale points: label by value.
std::map<float, std::string> labelledValues(const LilvPlugin* plugin, const LilvPort* port)
{
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
    std::map<float, std::string> labels;
    LILV_FOREACH (scale_points, it, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, it);
        labels[lilv_node_as_float(lilv_scale_point_get_value(point))] =
            lilv_node_as_string(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(points);
    return labels;
}

// Hosts route their bypass button to the port designated lv2:enabled, and
// show a toggle for it; the chord state names its three values.
TEST_F(PortMetadata, BypassSwitchAndChordStateAreWhatHostsLookFor)
{
    const LilvNodePtr enabledDesignation = host.uri(LV2_CORE__enabled);
    const LilvNodePtr controlClass = host.uri(LV2_CORE__InputPort);
    const LilvPort* bypass =
        lilv_plugin_get_port_by_designation(host.plugin(), controlClass.get(), enabledDesignation.get());
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(lilv_port_get_index(host.plugin(), bypass), 41u);
    EXPECT_TRUE(lilv_port_has_property(host.plugin(), bypass, host.uri(LV2_CORE__toggled).get()));

    const LilvPort* state = port(46);
    EXPECT_TRUE(lilv_port_has_property(host.plugin(), state, host.uri(LV2_CORE__enumeration).get()));
    EXPECT_EQ(labelledValues(host.plugin(), state),
              (std::map<float, std::string>{{0.0f, "None"}, {1.0f, "Holding"}, {2.0f, "Applied"}}));
}

// A generic view reads a chord note's "no note" by its label, not as a
// number outside the notes (Ardour's showed -1 as 255); the notes
// themselves stay numbers a host names, not steps of a list.
TEST_F(PortMetadata, ChordNotesNameTheirNoNoteValue)
{
    for (std::uint32_t index = 42; index <= 45; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(labelledValues(host.plugin(), port(index)), (std::map<float, std::string>{{-1.0f, "None"}}));
        EXPECT_FALSE(lilv_port_has_property(host.plugin(), port(index), host.uri(LV2_CORE__enumeration).get()));
    }
}

} // namespace
} // namespace tessavane

// The bundle as hosts and LV2 tools see it: valid Turtle, one exported
// symbol, and ports that say exactly what the plug-in accepts.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include "engine/control_input.h"
#include "plugin/lv2_interface.h"
#include "support/lv2_host.h"

namespace tessavane {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested block because a preprocessor without __has_feature could
// not parse the call, even behind a defined() check on the same line.
#define TESSAVANE_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// The other spelling of the same condition: compilers that predefine this macro under
// AddressSanitizer are caught here. Where both blocks apply, the two definitions are identical,
// which the preprocessor accepts.
#define TESSAVANE_TEST_SANITIZED 1
#endif

// The LV2 tools load the library into processes without the sanitizer
// runtime, which a sanitized build of the library cannot live without.
#if defined(TESSAVANE_TEST_SANITIZED)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "external LV2 tools cannot load a sanitized library"
#else
// The empty statement lets callers end the macro with a semicolon in either build. The skipping
// form returns from the function it stands in, so the macro belongs directly in a test body, ahead
// of any use of a tool.
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

// The commands below put this path between single quotes for the shell, so it may contain spaces
// but not a single quote.
const std::string bundleDir = TESSAVANE_BUNDLE_DIR;

struct CommandResult {
    // Stays -1 when the command could not be started, so a test for 0 fails then as well.
    // Otherwise it is the raw wait status, not the exit code: a tool that exits with 1 typically
    // shows up as 256.
    int status = -1;
    std::string output; // standard output and standard error together
};

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char chunk[4096];
    std::size_t got = 0;
    // Reads until the command closes its output. Closing the pipe earlier could cut the command
    // off in the middle of a write and change its status.
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.output.append(chunk, got);
    result.status = pclose(pipe);
    return result;
}

// A fatal assertion returns only from the function it stands in, so callers wrap this one in
// ASSERT_NO_FATAL_FAILURE to stop the test as well.
void requireTool(const char* name)
{
    const CommandResult found = runCommand(std::string("command -v ") + name);
    ASSERT_EQ(found.status, 0) << name << " is not on PATH";
}

// Returns the first capture group of each match, in text order, so every pattern passed in needs a
// group. The iterator refers to the text and the pattern without copying them; a temporary regex
// in the call lives just long enough, and the strings returned are copies.
std::vector<std::string> matches(const std::string& text, const std::regex& pattern)
{
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

TEST(BundleTools, ValidatorFindsNoErrors)
{
    SKIP_UNDER_SANITIZERS();
    ASSERT_NO_FATAL_FAILURE(requireTool("lv2_validate"));
    std::string command = "lv2_validate";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(bundleDir)) {
        if (entry.path().extension() == ".ttl") {
            command += " '" + entry.path().string() + "'";
            ++files;
        }
    }
    // Without this check a wrong or empty directory would start the validator with nothing to
    // validate.
    ASSERT_GE(files, 2u) << "no manifest and description in " << bundleDir;
    const CommandResult result = runCommand(command);
    // The validator may exit with 0 although it found errors: its summary
    // line is what counts.
    const std::vector<std::string> counts = matches(result.output, std::regex(R"(Found (\d+) errors)"));
    // Exactly one summary is required: a validator that stops before printing it gives no match
    // and fails here, before counts[0] is read.
    ASSERT_EQ(counts.size(), 1u) << result.output;
    EXPECT_EQ(counts[0], "0") << result.output;
}

TEST(BundleTools, LilvListsAllPortsFromTheBundlePath)
{
    SKIP_UNDER_SANITIZERS();
    ASSERT_NO_FATAL_FAILURE(requireTool("lv2info"));
    // LV2_PATH is set for this one command, so a copy of the plug-in installed elsewhere on the
    // machine cannot answer in place of the bundle under test.
    const CommandResult result =
        runCommand(std::string("LV2_PATH='") + TESSAVANE_BUNDLE_PATH + "' lv2info '" + pluginUri + "'");
    ASSERT_EQ(result.status, 0) << result.output;
    const std::vector<std::string> ports = matches(result.output, std::regex(R"(\n\s*Port (\d+):)"));
    // The size has to be settled first, since the loop indexes ports up to hostPortCount.
    ASSERT_EQ(ports.size(), hostPortCount) << result.output;
    for (std::uint32_t i = 0; i < hostPortCount; ++i)
        EXPECT_EQ(ports[i], std::to_string(i));
}

TEST(BundleTools, LibraryExportsOnlyTheDescriptorFunction)
{
    SKIP_UNDER_SANITIZERS();
    ASSERT_NO_FATAL_FAILURE(requireTool("nm"));
    const CommandResult result = runCommand("nm -D --defined-only '" + bundleDir + "/tessavane.so'");
    ASSERT_EQ(result.status, 0) << result.output;
    // Each line reads as address, type letter, name: "0000000000001139 T lv2_descriptor" yields
    // "lv2_descriptor".
    const std::vector<std::string> symbols = matches(result.output, std::regex(R"(\S+ \S (\S+)\n)"));
    EXPECT_EQ(symbols, std::vector<std::string>{"lv2_descriptor"}) << result.output;
}

// The released library carries its own C++ runtime, so it needs only the C
// and maths libraries. The one more entry is the dynamic loader: the
// runtime's exception handling keeps its per-thread state in thread-local
// storage, which a shared library reaches through the loader's
// __tls_get_addr. Every dynamically linked host already runs under that
// loader, so the entry asks nothing more of a system.
TEST(BundleTools, LibraryNeedsOnlyTheCAndMathsLibrariesAndTheLoader)
{
    SKIP_UNDER_SANITIZERS();
    ASSERT_NO_FATAL_FAILURE(requireTool("readelf"));
    const CommandResult result = runCommand("readelf -d '" + bundleDir + "/tessavane.so'");
    ASSERT_EQ(result.status, 0) << result.output;
    std::vector<std::string> needed =
        matches(result.output, std::regex(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
    // rfind with position 0 tests for a prefix, so a name such as "ld-linux-x86-64.so.2" is
    // dropped. The loader is thereby allowed but not demanded.
    std::erase_if(needed, [](const std::string& name) { return name.rfind("ld-linux", 0) == 0; });
    // The entries come in link order; sorting makes the comparison independent of it.
    std::sort(needed.begin(), needed.end());
    EXPECT_EQ(needed, (std::vector<std::string>{"libc.so.6", "libm.so.6"})) << result.output;
}

class BundleDescription : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests use host.plugin()
    // without checking it again.
    void SetUp() override { ASSERT_NE(host.plugin(), nullptr) << "no plug-in " << pluginUri << " in the bundle"; }

    const LilvPort* port(std::uint32_t index) const { return lilv_plugin_get_port_by_index(host.plugin(), index); }
    bool portIs(std::uint32_t index, const char* classUri) const
    {
        return lilv_port_is_a(host.plugin(), port(index), host.uri(classUri).get());
    }

    Lv2Host host;
};

TEST_F(BundleDescription, PluginVerifiesWithSixtyOnePorts)
{
    EXPECT_TRUE(lilv_plugin_verify(host.plugin()));
    EXPECT_EQ(lilv_plugin_get_num_ports(host.plugin()), hostPortCount);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_get_uri(host.plugin())), pluginUri);
}

// Every row of the parameter table is the port that hosts read.
TEST_F(BundleDescription, ControlPortsMatchTheParameterTable)
{
    for (std::size_t row = 0; row < controlCount; ++row) {
        const ParameterSpec& parameter = ParameterTable[row];
        SCOPED_TRACE(parameter.symbol);
        EXPECT_EQ(parameter.port, row + hostFirstControlPort);
        const LilvPort* p = port(parameter.port);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(host.plugin(), p)), parameter.symbol);
        EXPECT_TRUE(portIs(parameter.port, LV2_CORE__InputPort));
        EXPECT_TRUE(portIs(parameter.port, LV2_CORE__ControlPort));

        // lilv allocates a node for each value the port states, and the caller frees them. A value
        // missing from the Turtle leaves its pointer null, hence the check before the conversions.
        LilvNode* defaultValue = nullptr;
        LilvNode* minimum = nullptr;
        LilvNode* maximum = nullptr;
        lilv_port_get_range(host.plugin(), p, &defaultValue, &minimum, &maximum);
        ASSERT_TRUE(defaultValue && minimum && maximum);
        // The comparison is exact: the number written in the Turtle must read back as the very
        // float in the table.
        EXPECT_EQ(lilv_node_as_float(minimum), parameter.minimum);
        EXPECT_EQ(lilv_node_as_float(maximum), parameter.maximum);
        EXPECT_EQ(lilv_node_as_float(defaultValue), parameter.defaultValue);
        lilv_node_free(defaultValue);
        lilv_node_free(minimum);
        lilv_node_free(maximum);
    }
}

TEST_F(BundleDescription, AudioPortsAreOneInputAndTwoOutputs)
{
    const struct {
        std::uint32_t index;
        const char* direction;
    } audioPorts[] = {{0, LV2_CORE__InputPort}, {1, LV2_CORE__OutputPort}, {2, LV2_CORE__OutputPort}};
    for (const auto& expected : audioPorts) {
        SCOPED_TRACE(expected.index);
        EXPECT_TRUE(portIs(expected.index, LV2_CORE__AudioPort));
        EXPECT_TRUE(portIs(expected.index, expected.direction));
    }
}

TEST_F(BundleDescription, MidiPortIsAnOptionalAtomSequenceInput)
{
    const LilvPort* midi = port(hostMidiPort);
    ASSERT_NE(midi, nullptr);
    EXPECT_TRUE(portIs(hostMidiPort, LV2_CORE__InputPort));
    EXPECT_TRUE(portIs(hostMidiPort, LV2_ATOM__AtomPort));
    EXPECT_TRUE(lilv_port_supports_event(host.plugin(), midi, host.uri(LV2_MIDI__MidiEvent).get()));
    EXPECT_TRUE(lilv_port_has_property(host.plugin(), midi, host.uri(LV2_CORE__connectionOptional).get()));

    LilvNodes* bufferTypes = lilv_port_get_value(host.plugin(), midi, host.uri(LV2_ATOM__bufferType).get());
    ASSERT_NE(bufferTypes, nullptr);
    // One type, and that one the sequence: together the two checks rule out any further buffer
    // type.
    EXPECT_EQ(lilv_nodes_size(bufferTypes), 1u);
    EXPECT_TRUE(lilv_nodes_contains(bufferTypes, host.uri(LV2_ATOM__Sequence).get()));
    lilv_nodes_free(bufferTypes);
}

// Takes ownership of the nodes and frees them, so the caller must not use them afterwards. The
// URIs are copied into strings first because their text belongs to the nodes.
std::vector<std::string> uriList(LilvNodes* nodes)
{
    std::vector<std::string> uris;
    // The first argument is the collection's type prefix, which the macro pastes into function
    // names; only the third is the variable.
    LILV_FOREACH (nodes, it, nodes)
        uris.emplace_back(lilv_node_as_uri(lilv_nodes_get(nodes, it)));
    lilv_nodes_free(nodes);
    return uris;
}

// Hosts that find the bundle in several places load the one with the
// highest minor version, then the highest micro version: the project's.
TEST_F(BundleDescription, CarriesTheProjectsMinorAndMicroVersion)
{
    // Collects every value stated for the predicate, so comparing with a one-element list also
    // fails when a version is missing or stated twice.
    const auto versionOf = [this](const char* predicate) {
        LilvNodes* found = lilv_plugin_get_value(host.plugin(), host.uri(predicate).get());
        std::vector<int> values;
        LILV_FOREACH (nodes, it, found)
            values.push_back(lilv_node_as_int(lilv_nodes_get(found, it)));
        lilv_nodes_free(found);
        return values;
    };
    EXPECT_EQ(versionOf(LV2_CORE__minorVersion), std::vector<int>{TESSAVANE_VERSION_MINOR});
    EXPECT_EQ(versionOf(LV2_CORE__microVersion), std::vector<int>{TESSAVANE_VERSION_MICRO});
}

TEST_F(BundleDescription, RequiresOnlyTheUridMap)
{
    // Equality allows no second required feature, which a host might not offer, while the optional
    // list below may hold others besides hardRTCapable.
    EXPECT_EQ(uriList(lilv_plugin_get_required_features(host.plugin())), std::vector<std::string>{LV2_URID__map});
    const std::vector<std::string> optional = uriList(lilv_plugin_get_optional_features(host.plugin()));
    EXPECT_NE(std::find(optional.begin(), optional.end(), LV2_CORE__hardRTCapable), optional.end());
}

} // namespace
} // namespace tessavane

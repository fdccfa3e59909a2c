// tessavane.clap loaded the way a CLAP host loads it, against the control
// table and against the LV2 build of the same tree: the same settings,
// events and blocks must give the same output to the last bit.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clap/clap_host.h"
#include "clap/report_extension.h"
#include "params/control_table.h"
#include "params/parameter_list.h"
#include "support/door_scenarios.h"
#include "support/lv2_host.h"
#include "ui/text_entry.h"
#include "words/value_text.h"

namespace tessavane {
namespace {

constexpr const char* pluginId = "org.harlomind.velmoraset.tessavane";

std::size_t rowOf(std::string_view symbol)
{
    return rowOfSymbol(symbol);
}

clap_id idOf(std::string_view symbol)
{
    return portOfSymbol(symbol);
}

TEST(ClapEntry, OffersOneDescribedPluginWithItsPorts)
{
    ClapLibrary library;
    ASSERT_NE(library.factory(), nullptr);
    const clap_plugin_factory_t& factory = *library.factory();
    ASSERT_EQ(factory.get_plugin_count(&factory), 1u);
    const clap_plugin_descriptor_t* descriptor = factory.get_plugin_descriptor(&factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->id, pluginId);
    EXPECT_STREQ(descriptor->name, "Tessavane");
    EXPECT_TRUE(clap_version_is_compatible(descriptor->clap_version));
    std::vector<std::string> features;
    for (const char* const* feature = descriptor->features; *feature != nullptr; ++feature)
        features.emplace_back(*feature);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "delay", "mono", "stereo"}));
    EXPECT_EQ(factory.get_plugin_descriptor(&factory, 1), nullptr);
    EXPECT_FALSE(ClapInstance(library, "org.example.other").valid());

    ClapInstance instance(library, pluginId);
    ASSERT_TRUE(instance.valid());
    const auto* audio = instance.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE(audio, nullptr);
    clap_audio_port_info_t in{};
    clap_audio_port_info_t out{};
    ASSERT_EQ(audio->count(instance.get(), true), 1u);
    ASSERT_EQ(audio->count(instance.get(), false), 1u);
    ASSERT_TRUE(audio->get(instance.get(), 0, true, &in));
    ASSERT_TRUE(audio->get(instance.get(), 0, false, &out));
    EXPECT_EQ(in.channel_count, 1u);
    EXPECT_EQ(out.channel_count, 2u);
    EXPECT_STREQ(in.port_type, CLAP_PORT_MONO);
    EXPECT_STREQ(out.port_type, CLAP_PORT_STEREO);
    EXPECT_EQ(in.in_place_pair, out.id);
    EXPECT_EQ(out.in_place_pair, in.id);
    EXPECT_FALSE(audio->get(instance.get(), 1, true, &in));

    const auto* notes = instance.extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->count(instance.get(), true), 1u);
    EXPECT_EQ(notes->count(instance.get(), false), 0u);
    clap_note_port_info_t notePort{};
    ASSERT_TRUE(notes->get(instance.get(), 0, true, &notePort));
    EXPECT_EQ(notePort.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);

    const auto* latency = instance.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->get(instance.get()), 0u);
    EXPECT_EQ(instance.extension<void>("org.example.unknown"), nullptr);
}

TEST(ClapParameters, AgreeWithTheControlTable)
{
    ClapLibrary library;
    ClapInstance instance(library, pluginId);
    ASSERT_TRUE(instance.valid());
    const clap_plugin_params_t& params = *instance.params();
    ASSERT_EQ(params.count(instance.get()), controlCount + 1);
    for (std::size_t row = 0; row < controlCount; ++row) {
        const ControlSpec& control = ControlTable[row];
        SCOPED_TRACE(control.symbol);
        clap_param_info_t info{};
        ASSERT_TRUE(params.get_info(instance.get(), static_cast<std::uint32_t>(row), &info));
        EXPECT_EQ(info.id, control.port);
        EXPECT_STREQ(info.name, control.name);
        EXPECT_EQ(info.min_value, control.minimum);
        EXPECT_EQ(info.max_value, control.maximum);
        EXPECT_EQ(info.default_value, control.defaultValue);
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, control.integer);
        EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_EQ(instance.value(info.id), std::optional<double>(control.defaultValue));
    }
    // Then the host's bypass, under the id of the LV2 build's `enabled` port.
    clap_param_info_t bypass{};
    ASSERT_TRUE(params.get_info(instance.get(), controlCount, &bypass));
    EXPECT_EQ(bypass.id, 41u);
    EXPECT_EQ(bypass.flags & (CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED),
              CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED);
    EXPECT_EQ(bypass.min_value, 0.0);
    EXPECT_EQ(bypass.max_value, 1.0);
    EXPECT_EQ(bypass.default_value, 0.0);
    EXPECT_EQ(instance.value(41), std::optional<double>(0.0));
    clap_param_info_t info{};
    EXPECT_FALSE(params.get_info(instance.get(), controlCount + 1, &info));
    for (const clap_id unknown : {0u, 1u, 2u, 40u, 42u, CLAP_INVALID_ID})
        EXPECT_EQ(instance.value(unknown), std::nullopt) << unknown;
}

// Every value a host can show reads back as itself: the step of a stepped
// control exactly, any other value to the precision shown.
TEST(ClapParameters, SpeakTheWindowsWordsAndReadThemBack)
{
    ClapLibrary library;
    ClapInstance instance(library, pluginId);
    ASSERT_TRUE(instance.valid());
    const clap_plugin_params_t& params = *instance.params();
    const ControlValues defaults = [] {
        ControlValues values{};
        for (std::size_t row = 0; row < controlCount; ++row)
            values[row] = ControlTable[row].defaultValue;
        return values;
    }();
    for (std::size_t row = 0; row < controlCount; ++row) {
        const ControlSpec& control = ControlTable[row];
        std::vector<float> values{control.minimum, control.maximum, control.defaultValue};
        if (control.integer)
            for (float step = control.minimum; step <= control.maximum; step += 1.0f)
                values.push_back(step);
        else
            values.push_back(control.minimum + (control.maximum - control.minimum) * 0.3f);
        for (const float value : values) {
            SCOPED_TRACE(std::string(control.symbol) + " = " + std::to_string(value));
            char text[64];
            ASSERT_TRUE(params.value_to_text(instance.get(), control.port, value, text, sizeof text));
            ControlValues shown = defaults;
            shown[row] = value;
            EXPECT_EQ(text, controlText(row, shown).value);
            double read = -1.0;
            ASSERT_TRUE(params.text_to_value(instance.get(), control.port, text, &read));
            if (control.integer) {
                EXPECT_EQ(read, value);
            } else {
                char again[64];
                ASSERT_TRUE(params.value_to_text(instance.get(), control.port, read, again, sizeof again));
                EXPECT_STREQ(again, text);
            }
        }
    }
}

TEST(ClapParameters, ReadWhatPeopleType)
{
    ClapLibrary library;
    ClapInstance instance(library, pluginId);
    ASSERT_TRUE(instance.valid());
    const clap_plugin_params_t& params = *instance.params();
    for (const TypedValue& c : typedValues) {
        double value = 0.0;
        const bool read = params.text_to_value(instance.get(), idOf(c.symbol), c.text, &value);
        EXPECT_EQ(read ? std::optional<double>(value) : std::nullopt, c.value) << c.symbol << " \"" << c.text << "\"";
    }
    double value = 0.0;
    EXPECT_FALSE(params.text_to_value(instance.get(), 2, "50", &value));
    char text[16];
    EXPECT_FALSE(params.value_to_text(instance.get(), 40, 1.0, text, sizeof text));
    ASSERT_TRUE(params.value_to_text(instance.get(), 41, 1.0, text, sizeof text));
    EXPECT_STREQ(text, "On");
    EXPECT_TRUE(params.text_to_value(instance.get(), 41, "off", &value));
    EXPECT_EQ(value, 0.0);

    // A comb's amount reads as its decay time, and is typed as one.
    instance.addParameter(0, idOf("t1Module"), 3.0);
    instance.flush();
    ASSERT_TRUE(params.value_to_text(instance.get(), idOf("t1Amount"), 50.0, text, sizeof text));
    EXPECT_STREQ(text, "1.00 s");
    ASSERT_TRUE(params.text_to_value(instance.get(), idOf("t1Amount"), "10.0 s", &value));
    EXPECT_DOUBLE_EQ(value, 100.0);
}

// One set of words for every door: a typed text gives the same value, or
// the same refusal, through the host's field (text_to_value) and through
// the window's, with tap 1 on a comb so that its Amount reads seconds.
TEST(ClapParameters, ReadTypedTextsAsTheWindowsFieldDoes)
{
    ClapLibrary library;
    ClapInstance instance(library, pluginId);
    ASSERT_TRUE(instance.valid());
    instance.addParameter(0, idOf("t1Module"), 3.0);
    instance.flush();
    ControlValues values = defaultControlValues();
    values[rowOf("t1Module")] = 3.0f;
    for (const TypedText& c : typedTexts) {
        SCOPED_TRACE(std::string(c.symbol) + " \"" + c.text + "\"");
        const std::size_t row = rowOf(c.symbol);
        double hostValue = 0.0;
        const bool hostRead = instance.params()->text_to_value(instance.get(), idOf(c.symbol), c.text, &hostValue);
        ui::TextEntry field;
        field.open(row, values);
        field.type(c.text);
        const std::optional<std::vector<ValueChange>> changes = field.commit(values);
        std::optional<float> windowValue;
        for (const ValueChange& change : changes.value_or(std::vector<ValueChange>{}))
            if (change.row == row)
                windowValue = change.value;
        EXPECT_EQ(hostRead, c.meaningful);
        EXPECT_EQ(windowValue.has_value(), c.meaningful);
        if (hostRead && windowValue) {
            EXPECT_EQ(hostValue, double{*windowValue});
            EXPECT_GE(hostValue, ControlTable[row].minimum);
            EXPECT_LE(hostValue, ControlTable[row].maximum);
        }
    }
    // What the table's texts mean, where the meaning is a step or an exact value.
    const auto read = [&](const char* symbol, const char* text) {
        double value = -1.0;
        instance.params()->text_to_value(instance.get(), idOf(symbol), text, &value);
        return value;
    };
    EXPECT_EQ(read("t1Time", "1/8 dotted"), 9.0);
    EXPECT_EQ(read("t1Time", "1/4D"), 12.0);
    EXPECT_EQ(read("t1Time", "1/4."), 12.0);
    EXPECT_EQ(read("t1Module", "ring"), 2.0);
    EXPECT_EQ(read("t1Note", "Db"), 1.0);
    EXPECT_EQ(read("t1Pan", "L 50"), -50.0);
    EXPECT_EQ(read("t1Level", "0 dB"), 100.0);
    const double halfSecond = read("t1Amount", "500 ms");
    EXPECT_GT(halfSecond, 0.0) << "half a second lies between the comb's 0.1 s and 10 s";
    EXPECT_LT(halfSecond, 50.0) << "and below its 1 s at 50 %";
}

// What the CLAP build reports through its own extension.
std::vector<float> clapReport(const ClapInstance& instance)
{
    const auto* extension = instance.extension<clap::ReportExtension>(clap::reportExtensionId);
    std::vector<float> values(hostOutputCount);
    if (extension == nullptr || !extension->read(instance.get(), values.data(), hostOutputCount)) {
        ADD_FAILURE() << "no report";
        return {};
    }
    return values;
}

Render renderClap(const Scenario& scenario)
{
    ClapLibrary library;
    ClapInstance instance(library, pluginId);
    EXPECT_TRUE(instance.valid());
    if (!instance.valid() || !instance.activate(scenario.rate))
        return {};
    instance.input = testSignal(scenario.frames);
    instance.inPlace = scenario.inPlace;
    // The settings as the first block's first events, in row order, as the
    // LV2 build polls its ports.
    for (std::size_t row = 0; row < controlCount; ++row)
        for (const auto& [symbol, value] : scenario.settings)
            if (symbol == ControlTable[row].symbol)
                instance.addParameter(0, ControlTable[row].port, value);
    for (const TimedEvent& event : scenario.events) {
        const bool midiNote = scenario.notesAsMidi && event.kind != TimedEvent::Parameter;
        if (event.kind == TimedEvent::Parameter)
            instance.addParameter(event.frame, idOf(event.symbol), event.value);
        else if (event.kind == TimedEvent::Midi || midiNote)
            instance.addMidi(event.frame, event.status, event.data1, event.data2);
        else
            instance.addNote(event.frame, event.kind == TimedEvent::NoteOn ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF,
                             event.status & 0x0F, event.data1, event.value / 127.0);
    }
    instance.run(scenario.frames, scenario.blockSize);
    return {instance.left, instance.right, clapReport(instance)};
}

class ClapOutput : public testing::TestWithParam<Scenario> {};

TEST_P(ClapOutput, IsTheLv2BuildsToTheLastBit)
{
    const Scenario& scenario = GetParam();
    const Render clap = renderClap(scenario);
    const Render lv2 = renderLv2(scenario);
    expectSameBits(clap.left, lv2.left, "left");
    expectSameBits(clap.right, lv2.right, "right");
    // Echoes were made, so the comparison is not one of silences.
    EXPECT_GT(energy(lv2.right, 0), 1.0);
    // The same report of what plays. The meters hold the peaks of the last
    // block, which are the same blocks unless the LV2 render was cut at a
    // parameter change.
    const bool sameLastBlock = !changesParameters(scenario);
    ASSERT_EQ(clap.report.size(), lv2.report.size());
    for (std::size_t place = 0; place < lv2.report.size(); ++place) {
        if (sameLastBlock || !isMeterPort(place + 42)) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(clap.report[place]), std::bit_cast<std::uint32_t>(lv2.report[place]))
                << "port " << place + 42 << ": " << clap.report[place] << " against " << lv2.report[place];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ClapOutput, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// Both builds at one rate, activated, with the same signal to process.
struct BothBuilds {
    ClapLibrary library;
    ClapInstance clap{library, pluginId};
    Lv2Host host;
    std::unique_ptr<PluginInstance> lv2;

    BothBuilds(double rate, std::size_t frames) : lv2(host.instantiate(rate))
    {
        EXPECT_TRUE(clap.valid() && clap.activate(rate));
        EXPECT_NE(lv2, nullptr);
        lv2->activate();
        clap.input = lv2->input = testSignal(frames);
    }
    bool ready() const { return clap.valid() && lv2 != nullptr; }
    void expectSameOutput() const
    {
        expectSameBits(clap.left, lv2->left, "left");
        expectSameBits(clap.right, lv2->right, "right");
    }
};

// The host's tempo, while its transport gives one, stands for the Tempo
// parameter; without it the parameter's latest value holds again. A
// transport that does not say it has a tempo, or gives one that is not a
// number or is endless (as every double beyond a float's range is when
// made a float), gives none.
TEST(ClapTempo, FollowsTheTransportWhileItHasATempo)
{
    BothBuilds builds(48000.0, 192000);
    ASSERT_TRUE(builds.ready());
    ClapInstance& clap = builds.clap;
    clap_event_transport_t withoutTempo = transportAt(60.0);
    withoutTempo.flags &= ~static_cast<std::uint32_t>(CLAP_TRANSPORT_HAS_TEMPO);
    const clap_event_transport_t notANumber = transportAt(std::nan(""));
    const clap_event_transport_t endless = transportAt(HUGE_VAL);
    const clap_event_transport_t beyondFloats = transportAt(1e300);
    const clap_event_transport_t endlesslyBack = transportAt(-HUGE_VAL);
    struct Stretch {
        std::optional<clap_event_transport_t> transport;
        std::size_t frames;
        float tempo; // what the LV2 build is given meanwhile
    };
    const std::vector<Stretch> stretches{
        {transportAt(90.0), 24000, 90.0f}, {transportAt(75.0), 24000, 75.0f}, {withoutTempo, 24000, 200.0f},
        {transportAt(75.0), 12000, 75.0f}, {notANumber, 12000, 200.0f},       {transportAt(75.0), 12000, 75.0f},
        {endless, 12000, 200.0f},          {transportAt(75.0), 12000, 75.0f}, {beyondFloats, 12000, 200.0f},
        {transportAt(75.0), 12000, 75.0f}, {endlesslyBack, 12000, 200.0f},    {std::nullopt, 24000, 200.0f}};
    clap.addParameter(5000, idOf("tempo"), 200.0); // held back while the transport leads
    for (const Stretch& stretch : stretches) {
        clap.transport = stretch.transport;
        clap.run(stretch.frames, 512);
        builds.lv2->control("tempo") = stretch.tempo;
        builds.lv2->run(stretch.frames, 512);
    }
    EXPECT_EQ(clap.value(idOf("tempo")), std::optional<double>(200.0));
    builds.expectSameOutput();
}

TEST(ClapTempo, TransportEventsInsideABlockActFromTheirFrame)
{
    BothBuilds builds(44100.0, 44100);
    ASSERT_TRUE(builds.ready());
    const clap_event_transport_t transport = transportAt(150.0);
    builds.clap.addEvent(10000, &transport, sizeof transport);
    builds.clap.run(44100, 0);

    builds.lv2->run(10000);
    builds.lv2->control("tempo") = 150.0f;
    builds.lv2->run(34100);
    builds.expectSameOutput();
}

// Activated again at another rate, lower or higher, the CLAP build plays as
// the LV2 build made at that rate: nothing the earlier rate left is heard.
TEST(ClapActivation, AtAnotherRatePlaysAsANewInstanceAtThatRate)
{
    for (const auto& [first, then] : {std::pair{96000.0, 44100.0}, {44100.0, 96000.0}}) {
        SCOPED_TRACE(testing::Message() << first << " Hz, then " << then << " Hz");
        BothBuilds builds(then, static_cast<std::size_t>(then) * 2);
        ASSERT_TRUE(builds.ready());
        builds.clap.deactivate();
        ASSERT_TRUE(builds.clap.activate(first));
        builds.clap.run(builds.clap.input.size(), 512);
        builds.clap.deactivate();
        ASSERT_TRUE(builds.clap.activate(then));
        builds.clap.position = 0;
        builds.clap.run(builds.clap.input.size(), 512);
        builds.lv2->run(builds.lv2->input.size(), 512);
        builds.expectSameOutput();
    }
}

// The host's bypass button fades to the dry input while the echoes ring
// out, and back, as the LV2 build's `enabled` port does, from the frame the
// parameter event names.
TEST(ClapBypass, RingsOutAsTheLv2BuildsEnabledPort)
{
    BothBuilds builds(48000.0, 96000);
    ASSERT_TRUE(builds.ready());
    builds.clap.addParameter(20000, 41, 1.0);
    builds.clap.addParameter(60000, 41, 0.0);
    builds.clap.run(96000, 0);
    EXPECT_EQ(builds.clap.value(41), std::optional<double>(0.0));

    builds.lv2->run(20000, 512);
    builds.lv2->enabled = 0.0f;
    builds.lv2->run(40000, 512);
    builds.lv2->enabled = 1.0f;
    builds.lv2->run(36000, 512);
    builds.expectSameOutput();
    // The echoes went on while bypassed: the output is not the input alone.
    std::vector<float> wet(40000);
    for (std::size_t i = 0; i < wet.size(); ++i)
        wet[i] = builds.clap.left[21000 + i] - builds.clap.input[21000 + i];
    EXPECT_GT(energy(wet, 0), 1.0);
}

struct ChokeCase {
    const char* name;
    std::vector<TimedEvent> clapNotes; // with a choke at 5000
    int chokeKey;                      // -1: every key
    int chokeChannel;                  // -1: every channel
    std::vector<TimedEvent> lv2Notes;  // what it acts as
};

// A choke of every key acts as controller 120; a choke of one held key takes
// it out of the chord as if it had never been pressed.
TEST(ClapChoke, ActsAsControllerOneTwentyOrTakesTheNoteOut)
{
    const std::vector<TimedEvent> held{noteOn(1000, 0, 60, 100), noteOn(1010, 0, 64, 90), noteOn(1020, 0, 67, 80)};
    const std::vector<TimedEvent> released{noteOff(20000, 0, 60), noteOff(20005, 0, 64), noteOff(20010, 0, 67)};
    const ChokeCase cases[] = {
        {"every key", held, -1, -1, {held[0], held[1], held[2], midi(5000, 0xB0, 120, 0)}},
        {"one key", held, 64, 0, {held[0], held[2]}},
    };
    for (const ChokeCase& c : cases) {
        SCOPED_TRACE(c.name);
        BothBuilds builds(48000.0, 48000);
        ASSERT_TRUE(builds.ready());
        for (const TimedEvent& e : c.clapNotes)
            builds.clap.addNote(e.frame, CLAP_EVENT_NOTE_ON, 0, e.data1, e.value / 127.0);
        builds.clap.addNote(5000, CLAP_EVENT_NOTE_CHOKE, c.chokeChannel, c.chokeKey, 0.0);
        for (const TimedEvent& e : released)
            builds.clap.addNote(e.frame, CLAP_EVENT_NOTE_OFF, 0, e.data1, 0.0);
        builds.clap.run(48000, 256);
        for (const TimedEvent& e : c.lv2Notes)
            builds.lv2->addMidi(e.frame, e.status, e.data1, e.data2);
        for (const TimedEvent& e : released)
            builds.lv2->addMidi(e.frame, e.status, e.data1, e.data2);
        builds.lv2->run(48000, 256);
        builds.expectSameOutput();
        const std::vector<float> report = clapReport(builds.clap);
        ASSERT_EQ(report.size(), hostOutputCount);
        for (std::size_t place = 0; place < 5; ++place)
            EXPECT_EQ(report[place], builds.lv2->outputs[place]) << "port " << place + 42;
    }
}

// Parameters set through flush before activation, as a host restoring a
// project does without audio running.
void configure(ClapInstance& instance)
{
    for (const auto& [symbol, value] : stateSettings)
        instance.addParameter(0, idOf(symbol), value);
    instance.flush();
}

void renderWithChord(ClapInstance& instance)
{
    ASSERT_TRUE(instance.activate(48000.0));
    instance.input = testSignal(48000);
    instance.addNote(100, CLAP_EVENT_NOTE_ON, 0, 62, 0.5);
    instance.addNote(9000, CLAP_EVENT_NOTE_OFF, 0, 62, 0.0);
    instance.run(48000, 300);
}

TEST(ClapState, FlushedParametersActAsLv2PortsSetBeforeActivation)
{
    ClapLibrary library;
    ClapInstance clap(library, pluginId);
    ASSERT_TRUE(clap.valid());
    configure(clap);
    for (const auto& [symbol, value] : stateSettings)
        EXPECT_EQ(clap.value(idOf(symbol)), std::optional<double>(value)) << symbol;
    renderWithChord(clap);

    Lv2Host host;
    std::unique_ptr<PluginInstance> lv2 = host.instantiate(48000.0);
    ASSERT_NE(lv2, nullptr);
    for (const auto& [symbol, value] : stateSettings)
        lv2->control(symbol) = value;
    lv2->activate();
    lv2->input = testSignal(48000);
    lv2->addMidi(100, 0x90, 62, 64);
    lv2->addMidi(9000, 0x80, 62, 0);
    lv2->run(48000, 300);
    expectSameBits(clap.right, lv2->right, "right");
}

// The host's streams move a byte, or a few, a call.
TEST(ClapState, ReloadsIntoAFreshInstanceWithTheSameParametersAndOutput)
{
    ClapLibrary library;
    ClapInstance saved(library, pluginId);
    ASSERT_TRUE(saved.valid());
    configure(saved);
    for (const std::size_t chunk : {1u, 3u, 4096u}) {
        SCOPED_TRACE(chunk);
        const std::optional<std::vector<std::uint8_t>> state = saved.save(chunk);
        ASSERT_TRUE(state);
        ClapInstance loaded(library, pluginId);
        ASSERT_TRUE(loaded.valid());
        ASSERT_TRUE(loaded.load(*state, chunk == 1 ? 7 : chunk));
        EXPECT_GE(loaded.rescans, 1);
        for (std::size_t row = 0; row < controlCount; ++row)
            EXPECT_EQ(loaded.value(ControlTable[row].port), saved.value(ControlTable[row].port)) << row;
        if (chunk == 3) {
            ClapInstance twin(library, pluginId);
            configure(twin);
            renderWithChord(twin);
            renderWithChord(loaded);
            expectSameBits(loaded.left, twin.left, "left");
            expectSameBits(loaded.right, twin.right, "right");
        }
    }
}

TEST(ClapState, SaveFailsWhenTheStreamTakesNothing)
{
    ClapLibrary library;
    ClapInstance instance(library, pluginId);
    ASSERT_TRUE(instance.valid());
    EXPECT_EQ(instance.save(0), std::nullopt);
    struct Failing {
        static std::int64_t write(const clap_ostream_t*, const void*, std::uint64_t) { return -1; }
    };
    const clap_ostream_t failing{nullptr, Failing::write};
    EXPECT_FALSE(instance.state()->save(instance.get(), &failing));
}

// A stream that is not a whole state leaves every parameter, and so the
// sound, as it was.
TEST(ClapState, RefusesBadStreamsAndChangesNothing)
{
    ClapLibrary library;
    ClapInstance instance(library, pluginId);
    ASSERT_TRUE(instance.valid());
    configure(instance);
    const std::vector<std::uint8_t> good = *instance.save(4096);
    ASSERT_EQ(good.size(), 12u + 8u * parameterCount);

    const auto bad = damagedRecords(good);

    const auto before = instance.save(4096);
    for (const auto& [name, bytes] : bad) {
        EXPECT_FALSE(instance.load(bytes, 5)) << name;
        EXPECT_EQ(instance.save(4096), before) << name;
    }
    struct Broken {
        static std::int64_t read(const clap_istream_t* stream, void* buffer, std::uint64_t)
        {
            auto& calls = *static_cast<int*>(stream->ctx);
            if (calls++ > 0)
                return -1;
            std::memset(buffer, 0x54, 1);
            return 1;
        }
    };
    int calls = 0;
    const clap_istream_t broken{&calls, Broken::read};
    EXPECT_FALSE(instance.state()->load(instance.get(), &broken));
    EXPECT_EQ(instance.save(4096), before);

    // Fewer entries than parameters is a whole state of its own: the
    // others take their defaults.
    std::vector<std::uint8_t> shorter(good.begin(), good.begin() + 12 + 8);
    shorter[8] = 1;
    ASSERT_TRUE(instance.load(shorter, 4096));
    EXPECT_EQ(instance.value(idOf("t1Module")), std::optional<double>(ControlTable[rowOf("t1Module")].defaultValue));

    // And the sound after all the refusals is the sound of the settings.
    ASSERT_TRUE(instance.load(good, 4096));
    ClapInstance twin(library, pluginId);
    configure(twin);
    renderWithChord(instance);
    renderWithChord(twin);
    expectSameBits(instance.right, twin.right, "right");
}

// A later minor version keeps the layout and may add parameters: what this
// build knows loads, and ids it does not know are skipped, wherever they
// stand and whatever they hold.
TEST(ClapState, LoadsWhatItKnowsFromALaterVersion)
{
    ClapLibrary library;
    ClapInstance saved(library, pluginId);
    ASSERT_TRUE(saved.valid());
    configure(saved);
    const std::vector<std::uint8_t> good = *saved.save(4096);
    // The state with `extra` entries of unknown ids put in after entry
    // `at`, and the version given.
    const auto later = [&](std::uint32_t version, std::size_t at,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>> extra) {
        std::vector<std::uint8_t> bytes = good;
        std::vector<std::uint8_t> inserted(extra.size() * 8);
        for (std::size_t i = 0; i < extra.size(); ++i) {
            putWord(inserted, 2 * i, extra[i].first);
            putWord(inserted, 2 * i + 1, extra[i].second);
        }
        bytes.insert(bytes.begin() + std::ptrdiff_t(12 + 8 * at), inserted.begin(), inserted.end());
        putWord(bytes, 1, version);
        putWord(bytes, 2, static_cast<std::uint32_t>(parameterCount + extra.size()));
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"a later minor version", later(3, 0, {})},
        {"a new parameter at the end", later(7, parameterCount, {{61, 0x3F800000}})},
        {"new parameters first, one of them NaN", later(3, 0, {{60, 0x7FC00000}, {1000, 0}})},
        {"the id of an audio port between two entries", later(1, 5, {{0, 0x42C80000}})},
        {"an unknown id twice", later(3, 9, {{50, 0}, {50, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClapInstance loaded(library, pluginId);
        ASSERT_TRUE(loaded.valid());
        ASSERT_TRUE(loaded.load(c.bytes, 5));
        for (std::size_t row = 0; row < controlCount; ++row)
            EXPECT_EQ(loaded.value(ControlTable[row].port), saved.value(ControlTable[row].port)) << row;
        EXPECT_EQ(loaded.save(4096), good);
    }
    // Damage beside the unknown ids still refuses the whole state.
    std::vector<std::uint8_t> damaged = later(3, 0, {{61, 0}});
    damaged.pop_back();
    ClapInstance instance(library, pluginId);
    EXPECT_FALSE(instance.load(damaged, 5));
    std::vector<std::uint8_t> outOfRange = later(3, 0, {{61, 0}});
    putWord(outOfRange, 3 + 2 + 1, std::bit_cast<std::uint32_t>(-1000.0f));
    EXPECT_FALSE(instance.load(outOfRange, 5));
    EXPECT_EQ(instance.value(idOf("t1Module")), std::optional<double>(ControlTable[rowOf("t1Module")].defaultValue));
}

std::vector<std::uint8_t> fixture(const char* name)
{
    std::ifstream file(std::string(TESSAVANE_FIXTURE_DIR "/state/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A session saved bypassed reopens bypassed, as an LV2 host restores the
// `enabled` port with the others; a record from a build that saved no
// bypass reopens playing.
TEST(ClapState, ABypassedSessionReopensBypassed)
{
    ClapLibrary library;
    ClapInstance saved(library, pluginId);
    ASSERT_TRUE(saved.valid());
    configure(saved);
    saved.addParameter(0, 41, 1.0);
    saved.flush();
    const std::optional<std::vector<std::uint8_t>> state = saved.save(3);
    ASSERT_TRUE(state);

    ClapInstance loaded(library, pluginId);
    ASSERT_TRUE(loaded.load(*state, 5));
    EXPECT_EQ(loaded.value(41), std::optional<double>(1.0));
    ClapInstance playing(library, pluginId);
    configure(playing);
    renderWithChord(saved);
    renderWithChord(loaded);
    renderWithChord(playing);
    expectSameBits(loaded.left, saved.left, "left");
    expectSameBits(loaded.right, saved.right, "right");
    EXPECT_NE(loaded.right, playing.right);

    // Loaded while it plays, the bypass acts from the next block, as the
    // host's own bypass event would.
    ClapInstance running(library, pluginId);
    ClapInstance switched(library, pluginId);
    for (ClapInstance* instance : {&running, &switched}) {
        configure(*instance);
        ASSERT_TRUE(instance->activate(48000.0));
        instance->input = testSignal(9600);
        instance->run(4800, 256);
    }
    ASSERT_TRUE(running.load(*state, 4096));
    switched.addParameter(0, 41, 1.0);
    running.run(4800, 256);
    switched.run(4800, 256);
    EXPECT_EQ(running.value(41), std::optional<double>(1.0));
    expectSameBits(running.right, switched.right, "right");

    ASSERT_TRUE(loaded.load(fixture("settings.tsvs"), 5));
    EXPECT_EQ(loaded.value(41), std::optional<double>(0.0));
}

// A state that holds the values the instance already has is no edit: the
// host is neither asked to read the values again nor to flush.
TEST(ClapState, LoadingTheValuesHeldAlreadyAsksTheHostNothing)
{
    ClapLibrary library;
    ClapInstance instance(library, pluginId);
    ASSERT_TRUE(instance.valid());
    configure(instance);
    ASSERT_TRUE(instance.activate(48000.0));
    const std::vector<std::uint8_t> state = *instance.save(4096);
    ASSERT_TRUE(instance.load(state, 4096));
    EXPECT_EQ(instance.rescans, 0);
    EXPECT_EQ(instance.flushRequests, 0);

    // Another Module also changes Amount's words.
    instance.addParameter(0, idOf("t1Module"), 1.0);
    instance.run(64);
    instance.mainThreadCallback();
    instance.rescanFlags.clear();
    ASSERT_TRUE(instance.load(state, 4096));
    EXPECT_EQ(instance.rescanFlags,
              (std::vector<clap_param_rescan_flags>{CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT}));
    EXPECT_EQ(instance.flushRequests, 1);
    // Another Level changes only values.
    instance.addParameter(0, idOf("t1Level"), 1.0);
    instance.run(64);
    instance.rescanFlags.clear();
    ASSERT_TRUE(instance.load(state, 4096));
    EXPECT_EQ(instance.rescanFlags, (std::vector<clap_param_rescan_flags>{CLAP_PARAM_RESCAN_VALUES}));
}

// The CLAP headers convert a stepped parameter's value with a cast: 2.6 is
// step 2, at the door and in the words shown for it; the sound is the LV2
// build's with the step set.
TEST(ClapParameters, SteppedValuesAreTruncated)
{
    struct Case {
        const char* symbol;
        double value;
        float step;
        const char* text;
    };
    const Case cases[] = {
        {"t1Module", 2.6, 2.0f, "Ring mod"}, {"t2Module", 3.999, 3.0f, "Comb"},   {"t3Note", 0.5, 0.0f, "C"},
        {"fbTime", 10.9, 10.0f, "1/4"},      {"t4Module", 4.0, 4.0f, "Odd comb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        BothBuilds builds(48000.0, 24000);
        ASSERT_TRUE(builds.ready());
        char text[64];
        ASSERT_TRUE(builds.clap.params()->value_to_text(builds.clap.get(), idOf(c.symbol), c.value, text, sizeof text));
        EXPECT_STREQ(text, c.text);
        builds.clap.addParameter(0, idOf("t1Level"), 90.0);
        builds.clap.addParameter(0, idOf(c.symbol), c.value);
        builds.clap.run(24000, 256);
        EXPECT_EQ(builds.clap.value(idOf(c.symbol)), std::optional<double>(c.step));
        builds.lv2->control("t1Level") = 90.0f;
        builds.lv2->control(c.symbol) = c.step;
        builds.lv2->run(24000, 256);
        builds.expectSameOutput();
    }
}

// The bypass is a stepped parameter too: anything short of 1 leaves the
// plug-in playing, in the words shown and in the sound.
TEST(ClapParameters, TheBypassIsCutToItsStep)
{
    BothBuilds builds(48000.0, 24000);
    ASSERT_TRUE(builds.ready());
    char text[64];
    ASSERT_TRUE(builds.clap.params()->value_to_text(builds.clap.get(), 41, 0.9, text, sizeof text));
    EXPECT_STREQ(text, "Off");
    ASSERT_TRUE(builds.clap.params()->value_to_text(builds.clap.get(), 41, 1.0, text, sizeof text));
    EXPECT_STREQ(text, "On");
    builds.clap.addParameter(0, 41, 0.9);
    builds.clap.run(24000, 256);
    EXPECT_EQ(builds.clap.value(41), std::optional<double>(0.0));
    builds.lv2->run(24000, 256);
    builds.expectSameOutput();
}

// Amount's words follow its tap's Module, and Octave's its Note: a change
// to either has the host read the texts again, from the main thread, once
// per burst of changes, and only when the value changed.
TEST(ClapParameters, AskTheHostToRereadTextsThatAnotherControlChanged)
{
    ClapLibrary library;
    ClapInstance instance(library, pluginId);
    ASSERT_TRUE(instance.valid());
    ASSERT_TRUE(instance.activate(48000.0));
    const clap_plugin_params_t& params = *instance.params();
    struct Case {
        std::vector<std::pair<const char*, double>> burst; // one process call each
        bool rescan;
    };
    const Case cases[] = {
        {{{"t1Module", 3.0}}, true},
        {{{"t1Module", 3.0}}, false}, // unchanged
        {{{"t3Note", 0.0}, {"t3Note", 5.0}, {"t2Module", 1.0}, {"t2Module", 2.0}}, true},
        {{{"t1Level", 20.0}, {"t1Amount", 40.0}, {"t1Octave", 5.0}, {"tempo", 99.0}, {"t4Pan", 5.0}}, false},
        {{{"t4Note", 11.0}}, true},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(index);
        instance.rescanFlags.clear();
        for (const auto& [symbol, value] : cases[index].burst) {
            instance.addParameter(0, idOf(symbol), value);
            instance.run(64);
        }
        EXPECT_EQ(instance.callbackRequests, cases[index].rescan ? 1 : 0);
        EXPECT_TRUE(instance.rescanFlags.empty()) << "asked from the audio thread";
        instance.mainThreadCallback();
        const std::vector<clap_param_rescan_flags> expected =
            cases[index].rescan ? std::vector<clap_param_rescan_flags>{CLAP_PARAM_RESCAN_TEXT}
                                : std::vector<clap_param_rescan_flags>{};
        EXPECT_EQ(instance.rescanFlags, expected);
    }
    char text[64];
    ASSERT_TRUE(params.value_to_text(instance.get(), idOf("t1Amount"), 50.0, text, sizeof text));
    EXPECT_STREQ(text, "1.00 s");
    ASSERT_TRUE(params.value_to_text(instance.get(), idOf("t4Octave"), 3.0, text, sizeof text));
    EXPECT_STREQ(text, "B4");

    // Through flush, without audio, alike.
    instance.deactivate();
    instance.addParameter(0, idOf("t1Module"), 1.0);
    instance.flush();
    EXPECT_EQ(instance.callbackRequests, 1);
    instance.rescanFlags.clear();
    instance.mainThreadCallback();
    EXPECT_EQ(instance.rescanFlags, std::vector<clap_param_rescan_flags>{CLAP_PARAM_RESCAN_TEXT});
}

TEST(ClapEntry, NamesItsManualAndSupport)
{
    ClapLibrary library;
    ASSERT_NE(library.factory(), nullptr);
    const clap_plugin_descriptor_t* descriptor = library.factory()->get_plugin_descriptor(library.factory(), 0);
    ASSERT_NE(descriptor, nullptr);
    const std::string home = descriptor->url;
    EXPECT_EQ(std::string(descriptor->manual_url), home + "#the-clap-build-bitwig-studio-reaper-qtractor");
    EXPECT_EQ(std::string(descriptor->support_url), home + "#support");
}

// A burst, then silence: the instance processes while its echoes ring out
// and then says it sleeps. A host that stops calling there loses nothing
// audible: processed on, the output stays below -90 dBFS. Input, or an
// event that sets something moving, wakes it.
TEST(ClapSleep, SleepsOnceTheEchoesHaveRungOutAndWakesOnInputOrEvents)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string_view, float>> settings;
        bool sleeps;
    };
    const Case cases[] = {
        {"defaults", {}, true},
        {"comb decays and feedback",
         {{"t1Module", 3.0f}, {"t1Amount", 70.0f}, {"t2Module", 4.0f}, {"t2Amount", 60.0f}, {"feedback", 60.0f}},
         true},
        {"resonant ladders", {{"t1Module", 1.0f}, {"t3Module", 1.0f}, {"t3Amount", 70.0f}, {"t1Amount", 60.0f}}, true},
        {"ring modulators and a silent tap",
         {{"t2Module", 2.0f}, {"t4Module", 2.0f}, {"t4Level", 0.0f}, {"t4Time", 16.0f}},
         true},
        // Ladders at full Amount ring on by themselves.
        {"self-oscillating ladder", {{"t1Module", 1.0f}, {"t1Amount", 100.0f}}, false},
    };
    constexpr double rate = 48000.0;
    constexpr std::size_t block = 512;
    constexpr std::size_t frames = 48000 * 40;
    const double inaudible = std::pow(10.0, -90.0 / 20.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClapLibrary library;
        ClapInstance instance(library, pluginId);
        ASSERT_TRUE(instance.valid());
        for (const auto& [symbol, value] : c.settings)
            instance.addParameter(0, idOf(symbol), value);
        instance.flush();
        ASSERT_TRUE(instance.activate(rate));
        instance.input.assign(frames, 0.0f);
        const std::vector<float> burst = testSignal(24000);
        std::copy(burst.begin(), burst.end(), instance.input.begin());
        instance.input[24000] = 1.0f;
        instance.run(frames, block);
        EXPECT_EQ(instance.constantMask, 0u);
        EXPECT_GT(peakBetween(instance.left, instance.right, 24000), 0.01) << "there was an echo";

        const auto firstSleep = std::find(instance.statuses.begin(), instance.statuses.end(), CLAP_PROCESS_SLEEP);
        if (!c.sleeps) {
            EXPECT_EQ(firstSleep, instance.statuses.end());
            EXPECT_GT(peakBetween(instance.left, instance.right, frames - 48000), 0.01);
            continue;
        }
        ASSERT_NE(firstSleep, instance.statuses.end()) << "never sleeps";
        const auto sleptAt = static_cast<std::size_t>(firstSleep - instance.statuses.begin()) * block;
        EXPECT_GT(sleptAt, 24000u + block);
        for (auto status = instance.statuses.begin(); status != firstSleep; ++status)
            EXPECT_EQ(*status, CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE(std::all_of(firstSleep, instance.statuses.end(),
                                [](clap_process_status status) { return status == CLAP_PROCESS_SLEEP; }));
        EXPECT_LT(peakBetween(instance.left, instance.right, sleptAt), inaudible);

        // Input wakes it; silence after it lets it sleep again.
        instance.statuses.clear();
        instance.position = 0;
        std::fill(instance.input.begin(), instance.input.end(), 0.0f);
        instance.input[100] = 0.5f;
        instance.run(block, block);
        instance.run(48000 * 30, block);
        EXPECT_EQ(instance.statuses.front(), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(instance.statuses.back(), CLAP_PROCESS_SLEEP);

        // So does an event that sets a glide going.
        instance.statuses.clear();
        instance.position = 0;
        std::fill(instance.input.begin(), instance.input.end(), 0.0f);
        instance.addParameter(10, idOf("t1Pan"), 30.0);
        instance.run(48000, block);
        EXPECT_EQ(instance.statuses[0], CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(instance.statuses.back(), CLAP_PROCESS_SLEEP);
        const auto asleepAgain = std::find(instance.statuses.begin(), instance.statuses.end(), CLAP_PROCESS_SLEEP);
        EXPECT_GT(asleepAgain - instance.statuses.begin(), 1);
    }
}

// Calls block after block, as a host does, until the instance says it
// sleeps, for at most `limit` frames; whether it did.
bool runUntilAsleep(ClapInstance& instance, std::size_t block, std::size_t limit)
{
    for (std::size_t frames = 0; frames < limit; frames += block) {
        instance.run(block, block);
        if (instance.statuses.back() == CLAP_PROCESS_SLEEP)
            return true;
    }
    return false;
}

// A host may stop calling at the first block that says it sleeps, so no
// fade or glide an event set going may still be moving then: asleep, the
// instance wakes to the event and sleeps again only once all is still, and
// input after that plays as in an instance the host never stopped calling.
// (Else the bypass would let the first part of that input into the line, an
// echo after bypassing, or take it out of the line half faded in; a reset
// fade would clear the line once it has input again; a glide would go on
// from where it stopped.)
TEST(ClapSleep, SleepsAgainOnlyOnceWhatAnEventSetMovingIsStill)
{
    struct Case {
        const char* name;
        std::vector<std::pair<clap_id, double>> before; // set before activation
        void (*event)(ClapInstance&);
    };
    const Case cases[] = {
        {"bypass switched on", {}, [](ClapInstance& instance) { instance.addParameter(10, 41, 1.0); }},
        {"bypass switched off", {{41, 1.0}}, [](ClapInstance& instance) { instance.addParameter(10, 41, 0.0); }},
        {"controller 120", {}, [](ClapInstance& instance) { instance.addMidi(10, 0xB0, 120, 0); }},
        {"the input level", {}, [](ClapInstance& instance) { instance.addParameter(10, idOf("input"), 20.0); }},
        {"the mix", {}, [](ClapInstance& instance) { instance.addParameter(10, idOf("mix"), 90.0); }},
        {"a tap's level", {}, [](ClapInstance& instance) { instance.addParameter(10, idOf("t1Level"), 20.0); }},
        {"a tap's pan", {}, [](ClapInstance& instance) { instance.addParameter(10, idOf("t1Pan"), 90.0); }},
        {"a comb's note",
         {{idOf("t1Module"), 3.0}},
         [](ClapInstance& instance) { instance.addParameter(10, idOf("t1Note"), 2.0); }},
    };
    constexpr std::size_t block = 64;
    constexpr std::size_t limit = 48000 * 10;
    const std::vector<float> burst = testSignal(4800);
    const double inaudible = std::pow(10.0, -90.0 / 20.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClapLibrary library;
        ClapInstance stopped(library, pluginId);
        ClapInstance calledOn(library, pluginId);
        for (ClapInstance* instance : {&stopped, &calledOn}) {
            ASSERT_TRUE(instance->valid());
            // Tap 1 echoes after 17 ms (1/32 T at 300 BPM), before any glide
            // has settled: one left half way would be heard.
            instance->addParameter(0, idOf("tempo"), 300.0);
            instance->addParameter(0, idOf("t1Time"), 0.0);
            for (const auto& [id, value] : c.before)
                instance->addParameter(0, id, value);
            instance->flush();
            ASSERT_TRUE(instance->activate(48000.0));
            ASSERT_TRUE(runUntilAsleep(*instance, block, limit)) << "never sleeps";
            c.event(*instance);
        }
        ASSERT_TRUE(runUntilAsleep(stopped, block, limit)) << "never sleeps again";
        calledOn.run(48000, block);
        for (ClapInstance* instance : {&stopped, &calledOn}) {
            instance->input.assign(instance->position, 0.0f);
            instance->input.insert(instance->input.end(), burst.begin(), burst.end());
            instance->run(48000, block);
        }
        const auto woken = [&](const std::vector<float>& output, std::size_t from) {
            return std::vector<float>(output.begin() + static_cast<std::ptrdiff_t>(from), output.end());
        };
        const std::vector<float> left = woken(stopped.left, stopped.position - 48000);
        const std::vector<float> expected = woken(calledOn.left, calledOn.position - 48000);
        ASSERT_EQ(left.size(), expected.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < left.size(); ++i)
            worst = std::max(worst, std::fabs(double{left[i]} - expected[i]));
        EXPECT_LT(worst, inaudible);
    }
}

} // namespace
} // namespace tessavane

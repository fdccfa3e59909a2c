// tessavane.vst3 as hosts built on JUCE see it: JUCE's own VST3 hosting
// (Debian's juce-modules-source) loads the bundle, lists its parameters and
// texts, plays it with parameter changes, MIDI notes and controllers, finds
// its bypass parameter and moves its state into a second instance. What it
// plays is held against the LV2 build, to the bit.
//
// With --window it opens the plug-in's editor in a window of its own instead
// and prints every parameter change and gesture the editor sends, for a
// script that clicks in it (juce_window.sh, under Xvfb and a window manager).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
// The VST3 interfaces JUCE hosts with, to ask the edit controller itself
// what it holds.
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivstcomponent.h>
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/ivsteditcontroller.h>

#include "params/control_table.h"
#include "support/door_scenarios.h"
#include "support/lv2_host.h"
#include "ui/layout.h"
#include "words/control_values.h"
#include "words/value_text.h"

namespace tessavane {
namespace {

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The rows' parameter ids are their LV2 port numbers; the bypass takes the
// number of the LV2 build's switch.
juce::String idOf(std::size_t row)
{
    return juce::String(static_cast<int>(ControlTable[row].port));
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(juce::String& failure)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, TESSAVANE_VST3_BUNDLE);
    if (types.size() != 1) {
        failure = "JUCE found " + juce::String(types.size()) + " plug-ins in " TESSAVANE_VST3_BUNDLE;
        return nullptr;
    }
    std::unique_ptr<juce::AudioPluginInstance> plugin =
        format.createInstanceFromDescription(*types[0], rate, blockSize, failure);
    if (plugin != nullptr)
        plugin->prepareToPlay(rate, blockSize);
    return plugin;
}

juce::AudioProcessorParameter* parameterWithId(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    for (juce::AudioProcessorParameter* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
            hosted != nullptr && hosted->getParameterID() == id)
            return parameter;
    return nullptr;
}

// The edit controller behind JUCE's cache, reached as JUCE reaches it.
Steinberg::Vst::IEditController* controllerOf(juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor {
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    plugin.getExtensions(visitor);
    if (visitor.component == nullptr)
        return nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    if (visitor.component->queryInterface(Steinberg::Vst::IEditController::iid,
                                          reinterpret_cast<void**>(&controller)) != Steinberg::kResultOk)
        return nullptr;
    controller->release(); // the component keeps it alive
    return controller;
}

// What the edit controller holds for a row, at the precision JUCE lists it.
float controllerValue(Steinberg::Vst::IEditController& controller, std::size_t row)
{
    return static_cast<float>(
        controller.getParamNormalized(static_cast<Steinberg::Vst::ParamID>(ControlTable[row].port)));
}

// A control's plain value at a normalised one: steps by their count, the
// rest linearly over the range.
float plainAt(std::size_t row, double normalised)
{
    const ControlSpec& control = ControlTable[row];
    if (control.integer) {
        const double steps = control.maximum - control.minimum;
        return control.minimum + static_cast<float>(std::min(steps, std::floor(normalised * (steps + 1.0))));
    }
    return static_cast<float>(control.minimum + normalised * (control.maximum - control.minimum));
}

// A setting the test makes, through a control's normalised value; the LV2
// build is given the plain value it stands for.
struct Setting {
    std::size_t row;
    float normalised;
};

// MIDI the session plays: the frame from the start, and the message.
struct Midi {
    int frame;
    std::uint8_t status, data1, data2;
};

// What both builds play: settings before the first block, MIDI, and a bypass
// (JUCE's bypass parameter, the LV2 build's switch off) from a block on.
struct Session {
    std::vector<Setting> settings;
    std::vector<Midi> midi;
    int frames = 48000;
    int bypassFromBlock = -1;
};

struct Output {
    std::vector<float> left, right;
    // The MIDI notes the LV2 build reports its first two taps tuned to.
    float firstTapPitch = 0.0f, secondTapPitch = 0.0f;
};

Output playInJuce(juce::AudioPluginInstance& plugin, const Session& session)
{
    for (const Setting& setting : session.settings) {
        juce::AudioProcessorParameter* parameter = parameterWithId(plugin, idOf(setting.row));
        if (parameter == nullptr) {
            ADD_FAILURE() << "JUCE lists no parameter " << ControlTable[setting.row].symbol;
            return {};
        }
        parameter->setValue(setting.normalised);
    }
    const std::vector<float> input = testSignal(static_cast<std::size_t>(session.frames));
    Output out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int start = 0, block = 0; start < session.frames; start += blockSize, ++block) {
        const int count = std::min(blockSize, session.frames - start);
        if (block == session.bypassFromBlock)
            plugin.getBypassParameter()->setValue(1.0f);
        buffer.setSize(2, count, false, false, true);
        buffer.clear();
        buffer.copyFrom(0, 0, input.data() + start, count);
        juce::MidiBuffer midi;
        for (const Midi& m : session.midi)
            if (m.frame >= start && m.frame < start + count)
                midi.addEvent(juce::MidiMessage(m.status, m.data1, m.data2), m.frame - start);
        plugin.processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), count, out.left.begin() + start);
        std::copy_n(buffer.getReadPointer(1), count, out.right.begin() + start);
    }
    return out;
}

Output playInLv2(const Session& session)
{
    Lv2Host host;
    std::unique_ptr<PluginInstance> lv2 = host.instantiate(rate);
    if (lv2 == nullptr)
        return {};
    lv2->activate();
    for (const Setting& setting : session.settings)
        lv2->controls[setting.row] = plainAt(setting.row, setting.normalised);
    lv2->input = testSignal(static_cast<std::size_t>(session.frames));
    for (int start = 0, block = 0; start < session.frames; start += blockSize, ++block) {
        const int count = std::min(blockSize, session.frames - start);
        if (block == session.bypassFromBlock)
            lv2->enabled = 0.0f;
        for (const Midi& m : session.midi)
            if (m.frame >= start && m.frame < start + count)
                lv2->addMidi(m.frame - start, m.status, m.data1, m.data2);
        lv2->run(static_cast<std::size_t>(count));
    }
    return {lv2->left, lv2->right, lv2->output("t1PlayedPitch"), lv2->output("t2PlayedPitch")};
}

class JuceHost : public testing::Test {
protected:
    void SetUp() override
    {
        plugin = loadPlugin(failure);
        ASSERT_NE(plugin, nullptr) << failure;
    }

    juce::AudioProcessorParameter& parameter(std::size_t row)
    {
        juce::AudioProcessorParameter* found = parameterWithId(*plugin, idOf(row));
        if (found == nullptr)
            throw std::runtime_error(std::string("JUCE lists no parameter ") + ControlTable[row].symbol);
        return *found;
    }

    juce::String failure;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F(JuceHost, ReadsTheBusesAndTheNameAsHostsShowThem)
{
    const juce::PluginDescription description = plugin->getPluginDescription();
    std::cout << "JUCE: \"" << description.name << "\" by \"" << description.manufacturerName << "\", version "
              << description.version << ", category \"" << description.category << "\", "
              << plugin->getTotalNumInputChannels() << " in, " << plugin->getTotalNumOutputChannels() << " out, "
              << (plugin->acceptsMidi() ? "takes" : "takes no") << " MIDI, latency " << plugin->getLatencySamples()
              << ", tail " << plugin->getTailLengthSeconds() << " s, " << plugin->getParameters().size()
              << " parameters\n";
    EXPECT_EQ(description.name.toStdString(), "Tessavane");
    EXPECT_TRUE(description.category.contains("Delay")) << description.category;
    EXPECT_EQ(plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_EQ(plugin->getLatencySamples(), 0);
}

// Names, steps, defaults and texts of every control, as JUCE lists them to
// its users, against the control table and the window's words: at the
// default, at both ends and at every step; each text read back gives its
// value again. The edit controller holds what JUCE shows.
TEST_F(JuceHost, ListsTheControlsWithTheirNamesStepsAndTexts)
{
    const ControlValues defaults = defaultControlValues();
    Steinberg::Vst::IEditController* controller = controllerOf(*plugin);
    ASSERT_NE(controller, nullptr);
    for (std::size_t row = 0; row < controlCount; ++row) {
        const ControlSpec& control = ControlTable[row];
        SCOPED_TRACE(control.symbol);
        juce::AudioProcessorParameter& p = parameter(row);
        const auto textAt = [&](double normalised) {
            ControlValues values = defaults;
            values[row] = plainAt(row, normalised);
            return controlText(row, values).value;
        };
        std::cout << "  " << idOf(row) << " \"" << p.getName(64) << "\" [" << p.getLabel() << "] "
                  << (p.isDiscrete() ? std::to_string(p.getNumSteps()) + " steps" : std::string("continuous"))
                  << (p.isAutomatable() ? "" : ", not automatable") << ": default \""
                  << p.getText(p.getDefaultValue(), 64) << "\", from \"" << p.getText(0.0f, 64) << "\" to \""
                  << p.getText(1.0f, 64) << "\"\n";
        EXPECT_EQ(p.getName(64).toStdString(), control.name);
        EXPECT_TRUE(p.isAutomatable());
        EXPECT_EQ(p.getValue(), p.getDefaultValue()) << "a fresh instance is at its defaults";
        EXPECT_EQ(controllerValue(*controller, row), p.getDefaultValue());
        EXPECT_EQ(plainAt(row, p.getDefaultValue()), control.defaultValue);
        EXPECT_EQ(p.getText(p.getDefaultValue(), 64).toStdString(), textAt(p.getDefaultValue()));
        if (control.integer) {
            const int steps = static_cast<int>(control.maximum - control.minimum);
            EXPECT_TRUE(p.isDiscrete());
            EXPECT_EQ(p.getNumSteps(), steps + 1);
            for (int step = 0; step <= steps; ++step) {
                const float normalised = static_cast<float>(step) / static_cast<float>(steps);
                const std::string text = textAt(normalised);
                EXPECT_EQ(p.getText(normalised, 64).toStdString(), text) << "step " << step;
                EXPECT_EQ(p.getValueForText(text), normalised) << text;
            }
        } else {
            EXPECT_FALSE(p.isDiscrete());
            for (float normalised : {0.0f, 0.25f, 0.5f, 1.0f}) {
                const std::string text = textAt(normalised);
                EXPECT_EQ(p.getText(normalised, 64).toStdString(), text);
                // A text rounds its value: read back, it shows the same.
                EXPECT_EQ(p.getText(p.getValueForText(text), 64).toStdString(), text);
            }
        }
        // Set by the host, the controller holds the value JUCE lists.
        p.setValue(1.0f);
        EXPECT_EQ(controllerValue(*controller, row), 1.0f);
        EXPECT_EQ(p.getValue(), 1.0f);
        p.setValue(p.getDefaultValue());
    }
}

TEST_F(JuceHost, FindsTheBypassParameter)
{
    juce::AudioProcessorParameter* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr) << "JUCE finds no parameter flagged as the bypass";
    std::cout << "  bypass: \"" << bypass->getName(64) << "\", " << bypass->getNumSteps() << " steps, \""
              << bypass->getText(0.0f, 64) << "\" / \"" << bypass->getText(1.0f, 64) << "\"\n";
    EXPECT_EQ(bypass->getName(64).toStdString(), "Bypass");
    EXPECT_EQ(bypass->getNumSteps(), 2);
    EXPECT_EQ(bypass->getValue(), 0.0f);
    EXPECT_TRUE(bypass->isAutomatable());
}

// JUCE lists every parameter the controller has, the hidden ones that carry
// MIDI controllers too; it must not offer those to automation.
TEST_F(JuceHost, OffersTheControllersParametersToNoAutomation)
{
    int hidden = 0;
    for (juce::AudioProcessorParameter* p : plugin->getParameters()) {
        const int id = dynamic_cast<juce::HostedAudioProcessorParameter&>(*p).getParameterID().getIntValue();
        const bool control = std::any_of(ControlTable.begin(), ControlTable.end(),
                                         [&](const ControlSpec& c) { return static_cast<int>(c.port) == id; });
        if (control || p == plugin->getBypassParameter())
            continue;
        ++hidden;
        EXPECT_FALSE(p->isAutomatable()) << p->getName(64);
    }
    std::cout << "  " << hidden << " more parameters, for MIDI controllers, not automatable\n";
    EXPECT_EQ(hidden, 17);
}

// The settings every session below starts from: tap 1 through a comb that
// rings a second, the others plain echoes, louder feedback, a faster tempo.
const std::vector<Setting> combSettings{
    {rowOf("feedback"), 0.5f}, {rowOf("tempo"), 0.5f},  {rowOf("t1Module"), 0.75f},
    {rowOf("t1Amount"), 0.5f}, {rowOf("t2Pan"), 0.75f}, {rowOf("t4Level"), 0.25f},
};

TEST_F(JuceHost, PlaysParameterChangesAsTheLv2Build)
{
    const Session session{combSettings, {}, 48000, -1};
    const Output juceOut = playInJuce(*plugin, session);
    const Output lv2 = playInLv2(session);
    expectSameBits(juceOut.left, lv2.left, "left");
    expectSameBits(juceOut.right, lv2.right, "right");
    EXPECT_GT(energy(juceOut.right, 0), 1.0);
}

// A chord held and released retunes the comb taps: the LV2 build reports
// the taps' new pitches, the VST3 build plays what it plays, and both sound
// unlike the untouched session. Controller 17 on channel 5 moves tap 1's
// Amount through the plug-in's MIDI mapping; JUCE turns a mapped controller
// into a parameter change at the start of its block (it keeps no frame for
// it), so it comes at a block's start here.
TEST_F(JuceHost, PlaysMidiNotesAndControllersAsTheLv2Build)
{
    Session session{combSettings,
                    {{100, 0x90, 60, 100},
                     {150, 0x90, 67, 90},
                     {9000, 0x80, 60, 0},
                     {9100, 0x80, 67, 0},
                     {39 * blockSize, 0xB4, 17, 127}},
                    48000,
                    -1};
    for (std::size_t tap = 0; tap < 4; ++tap)
        session.settings.push_back({tapControlRow(tap, TapModule), 0.75f});
    const Output juceOut = playInJuce(*plugin, session);
    const Output lv2 = playInLv2(session);
    expectSameBits(juceOut.left, lv2.left, "left");
    expectSameBits(juceOut.right, lv2.right, "right");
    std::cout << "  the LV2 build reports taps 1 and 2 tuned to MIDI notes " << lv2.firstTapPitch << " and "
              << lv2.secondTapPitch << "\n";
    EXPECT_EQ(lv2.firstTapPitch, 60.0f);
    EXPECT_EQ(lv2.secondTapPitch, 67.0f);

    std::unique_ptr<juce::AudioPluginInstance> untouched = loadPlugin(failure);
    ASSERT_NE(untouched, nullptr) << failure;
    const Output plain = playInJuce(*untouched, {session.settings, {}, 48000, -1});
    std::size_t differing = 0;
    for (std::size_t i = 0; i < plain.right.size(); ++i)
        differing += plain.right[i] != juceOut.right[i];
    std::cout << "  the chord C4 G4 changes " << differing << " of " << plain.right.size() << " frames\n";
    EXPECT_GT(differing, plain.right.size() / 2);
}

TEST_F(JuceHost, BypassRingsOutAsTheLv2BuildsSwitch)
{
    const Session session{combSettings, {}, 60000, 40};
    const Output juceOut = playInJuce(*plugin, session);
    const Output lv2 = playInLv2(session);
    expectSameBits(juceOut.left, lv2.left, "left");
    expectSameBits(juceOut.right, lv2.right, "right");
    EXPECT_EQ(plugin->getBypassParameter()->getValue(), 1.0f);
}

// The state JUCE saves of one instance, with the bypass on, gives a second
// instance the same values, in JUCE's list and in its edit controller, and
// the same sound.
TEST_F(JuceHost, RestoresTheStateIntoASecondInstance)
{
    Session session{combSettings, {}, 24000, 0};
    playInJuce(*plugin, session);
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    std::cout << "  state: " << state.getSize() << " bytes\n";

    std::unique_ptr<juce::AudioPluginInstance> second = loadPlugin(failure);
    ASSERT_NE(second, nullptr) << failure;
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    Steinberg::Vst::IEditController* controller = controllerOf(*second);
    ASSERT_NE(controller, nullptr);
    for (std::size_t row = 0; row < controlCount; ++row) {
        SCOPED_TRACE(ControlTable[row].symbol);
        EXPECT_EQ(parameterWithId(*second, idOf(row))->getValue(), parameter(row).getValue());
        EXPECT_EQ(controllerValue(*controller, row), parameter(row).getValue());
    }
    EXPECT_EQ(second->getBypassParameter()->getValue(), 1.0f);

    // Restored, it plays as the LV2 build set the same way, bypass and all.
    const Output restored = playInJuce(*second, {{}, {}, 24000, -1});
    const Output lv2 = playInLv2(session);
    expectSameBits(restored.right, lv2.right, "right");
}

// The editor in a window of JUCE's: each parameter change and gesture it
// sends is printed as it reaches the host, and the point of tap 1's Module
// arrow (one click steps it) is printed for the script that clicks. The host
// keeps playing silence while the window is open, so that it reports.
class ChangePrinter : public juce::AudioProcessorParameter::Listener {
public:
    explicit ChangePrinter(juce::AudioPluginInstance& plugin) : plugin(plugin) {}

    void parameterValueChanged(int index, float value) override
    {
        juce::AudioProcessorParameter* p = plugin.getParameters()[index];
        std::cout << "change: " << p->getName(64) << " = " << p->getText(value, 64) << std::endl;
    }
    void parameterGestureChanged(int index, bool starting) override
    {
        std::cout << "gesture " << (starting ? "begins" : "ends") << ": " << plugin.getParameters()[index]->getName(64)
                  << std::endl;
        gestures += starting ? 0 : 1;
    }

    juce::AudioPluginInstance& plugin;
    int gestures = 0; // ended
};

int openWindow(int seconds)
{
    juce::String failure;
    std::unique_ptr<juce::AudioPluginInstance> plugin = loadPlugin(failure);
    if (plugin == nullptr) {
        std::cerr << "FAIL: " << failure << "\n";
        return 1;
    }
    // Tap 1 through a comb, retuned by a chord of C4 and G4 before the window
    // opens: the window shows what plays.
    playInJuce(*plugin, {{{tapControlRow(0, TapModule), 0.75f}},
                         {{100, 0x90, 60, 100}, {150, 0x90, 67, 90}, {9000, 0x80, 60, 0}, {9100, 0x80, 67, 0}},
                         24000,
                         -1});
    ChangePrinter printer(*plugin);
    for (juce::AudioProcessorParameter* p : plugin->getParameters())
        p->addListener(&printer);
    juce::AudioProcessorEditor* editor = plugin->createEditorIfNeeded();
    if (editor == nullptr) {
        std::cerr << "FAIL: JUCE made no editor\n";
        return 1;
    }
    juce::DocumentWindow window("Tessavane in JUCE", juce::Colours::darkgrey, juce::DocumentWindow::closeButton);
    window.setUsingNativeTitleBar(true);
    window.setContentNonOwned(editor, true);
    window.setTopLeftPosition(40, 40);
    window.setVisible(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1500);

    const ui::Layout layout = ui::layoutFor(editor->getWidth(), editor->getHeight());
    const ui::Rect arrow = layout.controls[tapControlRow(0, TapModule)];
    std::cout << "editor: " << editor->getWidth() << "x" << editor->getHeight() << ", on screen "
              << editor->getScreenX() << "," << editor->getScreenY() << std::endl;
    std::cout << "click: " << static_cast<int>(arrow.x + arrow.width * 5.0 / 6.0) << " "
              << static_cast<int>(arrow.y + arrow.height / 2.0) << std::endl;

    // Until a gesture has ended and the window has drawn its change, or time
    // is up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int seenSince = -1;
    juce::AudioBuffer<float> silence(2, blockSize);
    juce::MidiBuffer noMidi;
    while (std::chrono::steady_clock::now() < end) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        silence.clear();
        plugin->processBlock(silence, noMidi);
        if (printer.gestures > 0 && seenSince < 0)
            seenSince = 0;
        if (seenSince >= 0 && ++seenSince > 40)
            break;
    }
    window.clearContentComponent();
    delete editor;
    for (juce::AudioProcessorParameter* p : plugin->getParameters())
        p->removeListener(&printer);
    return printer.gestures > 0 ? 0 : 2;
}

} // namespace
} // namespace tessavane

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc >= 2 && std::string_view(argv[1]) == "--window")
        return tessavane::openWindow(argc >= 3 ? std::atoi(argv[2]) : 20);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// tessavane.vst3 loaded the way a VST3 host loads it, against the control
// table and against the LV2 build of the same tree: the same settings,
// parameter points, notes, controllers and blocks must give the same output
// to the last bit.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include "params/control_table.h"
#include "processor/processor.h"
#include "support/door_scenarios.h"
#include "support/lv2_host.h"
#include "ui/text_entry.h"
#include "vst3/vst3_host.h"
#include "words/value_text.h"
#include <travesty/unit.h>

namespace tessavane {
namespace {

constexpr v3_param_id bypassId = 41;
constexpr std::int32_t listedParameters = 37 + 1 + 17;

std::size_t rowOf(std::string_view symbol)
{
    return rowOfSymbol(symbol);
}

v3_param_id idOf(std::string_view symbol)
{
    return portOfSymbol(symbol);
}

TEST(Vst3Module, OffersOneDelayClassWithItsBuses)
{
    Vst3Library library;
    v3_plugin_factory** factory = library.factory();
    ASSERT_NE(factory, nullptr);
    v3_factory_info info{};
    ASSERT_EQ(v3_cpp_obj(factory)->get_factory_info(factory, &info), V3_OK);
    EXPECT_STREQ(info.vendor, "Harlomind Velmoraset");
    ASSERT_EQ(v3_cpp_obj(factory)->num_classes(factory), 1);
    void* asked = nullptr;
    ASSERT_EQ((*reinterpret_cast<v3_funknown**>(factory))->query_interface(factory, v3_plugin_factory_2_iid, &asked),
              V3_OK);
    auto** factory2 = static_cast<v3_plugin_factory_2**>(asked);
    v3_class_info_2 classInfo{};
    ASSERT_EQ(v3_cpp_obj(factory2)->get_class_info_2(factory2, 0, &classInfo), V3_OK);
    EXPECT_STREQ(classInfo.category, "Audio Module Class");
    EXPECT_STREQ(classInfo.name, "Tessavane");
    EXPECT_STREQ(classInfo.sub_categories, "Fx|Delay");
    EXPECT_STREQ(classInfo.version, TESSAVANE_VERSION);
    EXPECT_NE(v3_cpp_obj(factory2)->get_class_info_2(factory2, 1, &classInfo), V3_OK);

    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    v3_component** component = instance.componentFace();
    EXPECT_EQ(v3_cpp_obj(component)->get_bus_count(component, V3_AUDIO, V3_INPUT), 1);
    EXPECT_EQ(v3_cpp_obj(component)->get_bus_count(component, V3_AUDIO, V3_OUTPUT), 1);
    EXPECT_EQ(v3_cpp_obj(component)->get_bus_count(component, V3_EVENT, V3_INPUT), 1);
    EXPECT_EQ(v3_cpp_obj(component)->get_bus_count(component, V3_EVENT, V3_OUTPUT), 0);
    v3_bus_info bus{};
    ASSERT_EQ(v3_cpp_obj(component)->get_bus_info(component, V3_AUDIO, V3_INPUT, 0, &bus), V3_OK);
    EXPECT_EQ(bus.channel_count, 1);
    ASSERT_EQ(v3_cpp_obj(component)->get_bus_info(component, V3_AUDIO, V3_OUTPUT, 0, &bus), V3_OK);
    EXPECT_EQ(bus.channel_count, 2);
    EXPECT_NE(v3_cpp_obj(component)->get_bus_info(component, V3_AUDIO, V3_INPUT, 1, &bus), V3_OK);

    v3_audio_processor** processor = instance.processorFace();
    v3_speaker_arrangement arrangement = 0;
    ASSERT_EQ(v3_cpp_obj(processor)->get_bus_arrangement(processor, V3_INPUT, 0, &arrangement), V3_OK);
    EXPECT_EQ(arrangement, V3_SPEAKER_M);
    ASSERT_EQ(v3_cpp_obj(processor)->get_bus_arrangement(processor, V3_OUTPUT, 0, &arrangement), V3_OK);
    EXPECT_EQ(arrangement, V3_SPEAKER_L | V3_SPEAKER_R);
    // Refused arrangements: a mono output, two input buses, a 5.1 input.
    v3_speaker_arrangement mono = V3_SPEAKER_M;
    v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    v3_speaker_arrangement two[2] = {mono, mono};
    v3_speaker_arrangement surround = 0x3F;
    EXPECT_NE(v3_cpp_obj(processor)->set_bus_arrangements(processor, &mono, 1, &mono, 1), V3_OK);
    EXPECT_NE(v3_cpp_obj(processor)->set_bus_arrangements(processor, two, 2, &stereo, 1), V3_OK);
    EXPECT_NE(v3_cpp_obj(processor)->set_bus_arrangements(processor, &surround, 1, &stereo, 1), V3_OK);
    EXPECT_EQ(v3_cpp_obj(processor)->get_latency_samples(processor), 0u);
}

// 64-bit samples are refused at every step, and a process call asking for
// them touches nothing.
TEST(Vst3Module, RefusesDoublePrecisionCleanly)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    v3_audio_processor** processor = instance.processorFace();
    EXPECT_EQ(v3_cpp_obj(processor)->can_process_sample_size(processor, V3_SAMPLE_32), V3_OK);
    EXPECT_NE(v3_cpp_obj(processor)->can_process_sample_size(processor, V3_SAMPLE_64), V3_OK);
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_64, 512, 48000.0};
    EXPECT_NE(v3_cpp_obj(processor)->setup_processing(processor, &setup), V3_OK);
    ASSERT_TRUE(instance.activate(48000.0));

    std::vector<double> in(64, 0.25), outLeft(64, 7.0), outRight(64, 7.0);
    double* inputs[1] = {in.data()};
    double* outputs[2] = {outLeft.data(), outRight.data()};
    v3_audio_bus_buffers inputBus{1, 0, {}};
    inputBus.channel_buffers_64 = inputs;
    v3_audio_bus_buffers outputBus{2, 0, {}};
    outputBus.channel_buffers_64 = outputs;
    v3_process_data data{};
    data.symbolic_sample_size = V3_SAMPLE_64;
    data.nframes = 64;
    data.num_input_buses = 1;
    data.num_output_buses = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    EXPECT_NE(v3_cpp_obj(processor)->process(processor, &data), V3_OK);
    EXPECT_TRUE(std::all_of(outLeft.begin(), outLeft.end(), [](double v) { return v == 7.0; }));
    EXPECT_TRUE(std::all_of(outRight.begin(), outRight.end(), [](double v) { return v == 7.0; }));
}

TEST(Vst3Parameters, AgreeWithTheControlTable)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    v3_edit_controller** controller = instance.controllerFace();
    ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_count(controller), listedParameters);
    for (std::size_t row = 0; row < controlCount; ++row) {
        const ControlSpec& control = ControlTable[row];
        SCOPED_TRACE(control.symbol);
        v3_param_info info{};
        ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, static_cast<std::int32_t>(row), &info), V3_OK);
        EXPECT_EQ(info.param_id, control.port);
        EXPECT_EQ(textOf(info.title), control.name);
        EXPECT_EQ(info.step_count, control.integer ? static_cast<std::int32_t>(control.maximum - control.minimum) : 0);
        EXPECT_NE(info.flags & V3_PARAM_CAN_AUTOMATE, 0);
        EXPECT_EQ(info.flags & (V3_PARAM_IS_BYPASS | V3_PARAM_IS_HIDDEN), 0);
        EXPECT_DOUBLE_EQ(instance.plain(info.param_id), control.defaultValue);
        EXPECT_EQ(v3_cpp_obj(controller)
                      ->normalised_parameter_to_plain(controller, info.param_id, info.default_normalised_value),
                  control.defaultValue);
    }
    v3_param_info bypass{};
    ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, controlCount, &bypass), V3_OK);
    EXPECT_EQ(bypass.param_id, bypassId);
    EXPECT_EQ(bypass.step_count, 1);
    EXPECT_EQ(bypass.flags & (V3_PARAM_IS_BYPASS | V3_PARAM_CAN_AUTOMATE), V3_PARAM_IS_BYPASS | V3_PARAM_CAN_AUTOMATE);
    EXPECT_EQ(bypass.default_normalised_value, 0.0);
    // The controllers' parameters: hidden, not automatable, one per
    // controller the plug-in reads.
    std::vector<v3_param_id> controllerIds;
    for (std::int32_t index = controlCount + 1; index < listedParameters; ++index) {
        v3_param_info info{};
        ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, index, &info), V3_OK);
        EXPECT_EQ(info.flags & (V3_PARAM_IS_HIDDEN | V3_PARAM_CAN_AUTOMATE), V3_PARAM_IS_HIDDEN) << index;
        EXPECT_EQ(info.step_count, 127);
        controllerIds.push_back(info.param_id);
    }
    void* mappingFace = nullptr;
    v3_component** component = instance.componentFace();
    ASSERT_EQ(
        (*reinterpret_cast<v3_funknown**>(component))->query_interface(component, v3_midi_mapping_iid, &mappingFace),
        V3_OK);
    auto** mapping = static_cast<v3_midi_mapping**>(mappingFace);
    for (int channel = 0; channel < 16; ++channel)
        for (int number = 0; number < 128; ++number) {
            v3_param_id id = 0;
            const bool mapped =
                v3_cpp_obj(mapping)->get_midi_controller_assignment(mapping, 0, static_cast<std::int16_t>(channel),
                                                                    static_cast<std::int16_t>(number), &id) == V3_TRUE;
            const bool read = (number >= 16 && number <= 31) || number == 120;
            ASSERT_EQ(mapped, read) << "controller " << number << " on channel " << channel;
            if (mapped) {
                EXPECT_NE(std::find(controllerIds.begin(), controllerIds.end(), id), controllerIds.end());
            }
        }
    v3_param_id id = 0;
    EXPECT_NE(v3_cpp_obj(mapping)->get_midi_controller_assignment(mapping, 1, 0, 17, &id), V3_TRUE);
    (*reinterpret_cast<v3_funknown**>(mapping))->unref(mapping);
    v3_param_info info{};
    EXPECT_NE(v3_cpp_obj(controller)->get_parameter_info(controller, listedParameters, &info), V3_OK);
}

// Each tap's eight controls sit in a unit named for the tap, as hosts group
// them; the global controls, the bypass and the controllers in the root.
TEST(Vst3Parameters, GroupEachTapsControlsInAUnit)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    void* face = nullptr;
    v3_component** component = instance.componentFace();
    ASSERT_EQ((*reinterpret_cast<v3_funknown**>(component))->query_interface(component, v3_unit_information_iid, &face),
              V3_OK);
    auto** units = static_cast<v3_unit_information**>(face);
    ASSERT_EQ(v3_cpp_obj(units)->get_unit_count(units), 5);
    const std::vector<std::string> names{"", "Tap 1", "Tap 2", "Tap 3", "Tap 4"};
    for (std::int32_t index = 0; index < 5; ++index) {
        v3_unit_info unit{};
        ASSERT_EQ(v3_cpp_obj(units)->get_unit_info(units, index, &unit), V3_OK);
        EXPECT_EQ(unit.id, index);
        EXPECT_EQ(unit.parent_unit_id, index == 0 ? -1 : 0);
        EXPECT_EQ(textOf(unit.name), names[static_cast<std::size_t>(index)]);
        EXPECT_EQ(unit.program_list_id, -1);
    }
    v3_unit_info unit{};
    EXPECT_NE(v3_cpp_obj(units)->get_unit_info(units, 5, &unit), V3_OK);
    EXPECT_EQ(v3_cpp_obj(units)->get_program_list_count(units), 0);
    (*reinterpret_cast<v3_funknown**>(units))->unref(units);

    v3_edit_controller** controller = instance.controllerFace();
    for (std::int32_t index = 0; index < listedParameters; ++index) {
        v3_param_info info{};
        ASSERT_EQ(v3_cpp_obj(controller)->get_parameter_info(controller, index, &info), V3_OK);
        const auto row = static_cast<std::size_t>(index);
        const std::int32_t tapUnit =
            row >= firstTapRow && row < controlCount ? static_cast<std::int32_t>((row - firstTapRow) / 8) + 1 : 0;
        EXPECT_EQ(info.unit_id, tapUnit) << textOf(info.title);
    }
}

// Every value a stepped parameter has comes back from its normalised value
// as itself, and so does a continuous value to the float the processor
// takes; the steps share 0..1 equally.
TEST(Vst3Parameters, NormalisedValuesRoundTrip)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    v3_edit_controller** controller = instance.controllerFace();
    const auto toPlain = [&](v3_param_id id, double normalised) {
        return v3_cpp_obj(controller)->normalised_parameter_to_plain(controller, id, normalised);
    };
    const auto toNormalised = [&](v3_param_id id, double plain) {
        return v3_cpp_obj(controller)->plain_parameter_to_normalised(controller, id, plain);
    };
    for (std::size_t row = 0; row < controlCount; ++row) {
        const ControlSpec& control = ControlTable[row];
        SCOPED_TRACE(control.symbol);
        const v3_param_id id = control.port;
        EXPECT_EQ(toNormalised(id, control.minimum), 0.0);
        EXPECT_EQ(toNormalised(id, control.maximum), 1.0);
        if (control.integer) {
            const double steps = control.maximum - control.minimum;
            for (float step = control.minimum; step <= control.maximum; step += 1.0f) {
                EXPECT_EQ(toPlain(id, toNormalised(id, step)), step);
                // Anywhere in its share of 0..1.
                const double share = (step - control.minimum) / (steps + 1.0);
                EXPECT_EQ(toPlain(id, share + 0.5 / (steps + 1.0)), step);
            }
        } else {
            for (const double fraction : {0.0, 0.1, 0.25, 0.3, 0.5, 0.77, 1.0}) {
                const auto value = static_cast<float>(control.minimum + fraction * (control.maximum - control.minimum));
                EXPECT_EQ(static_cast<float>(toPlain(id, toNormalised(id, value))), value) << fraction;
            }
        }
    }
    EXPECT_EQ(toPlain(bypassId, 0.49), 0.0);
    EXPECT_EQ(toPlain(bypassId, 0.5), 1.0);
    EXPECT_EQ(toNormalised(bypassId, 1.0), 1.0);
}

// Every value a host can show reads back as itself: the step of a stepped
// control exactly, any other value to the precision shown.
TEST(Vst3Parameters, SpeakTheWindowsWordsAndReadThemBack)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    const ControlValues defaults = defaultControlValues();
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
            const double normalised = (value - control.minimum) / (double{control.maximum} - control.minimum);
            const std::optional<std::string> text = instance.text(control.port, normalised);
            ASSERT_TRUE(text);
            ControlValues shown = defaults;
            shown[row] = value;
            EXPECT_EQ(*text, controlText(row, shown).value);
            const std::optional<double> read = instance.valueOfText(control.port, *text);
            ASSERT_TRUE(read);
            if (control.integer) {
                EXPECT_EQ(*read, normalised);
            } else {
                EXPECT_EQ(instance.text(control.port, *read), text);
            }
        }
    }
    EXPECT_EQ(instance.text(bypassId, 1.0), std::optional<std::string>("On"));
    EXPECT_EQ(instance.text(bypassId, 0.0), std::optional<std::string>("Off"));
    EXPECT_EQ(instance.valueOfText(bypassId, "on"), std::optional<double>(1.0));
    EXPECT_EQ(instance.valueOfText(bypassId, "maybe"), std::nullopt);
    EXPECT_EQ(instance.text(2, 0.5), std::nullopt);
    EXPECT_EQ(instance.valueOfText(40, "1"), std::nullopt);
}

TEST(Vst3Parameters, ReadWhatPeopleType)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    for (const TypedValue& c : typedValues) {
        const std::optional<double> normalised = instance.valueOfText(idOf(c.symbol), c.text);
        const std::optional<double> plain =
            normalised ? std::optional<double>(v3_cpp_obj(instance.controllerFace())
                                                   ->normalised_parameter_to_plain(instance.controllerFace(),
                                                                                   idOf(c.symbol), *normalised))
                       : std::nullopt;
        ASSERT_EQ(plain.has_value(), c.value.has_value()) << c.symbol << " \"" << c.text << "\"";
        if (plain) {
            EXPECT_FLOAT_EQ(static_cast<float>(*plain), static_cast<float>(*c.value))
                << c.symbol << " \"" << c.text << "\"";
        }
    }
}

// One set of words for every door: a typed text gives the same value, or
// the same refusal, through the host's field and through the window's,
// with tap 1 on a comb so that its Amount reads seconds.
TEST(Vst3Parameters, ReadTypedTextsAsTheWindowsFieldDoes)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    ASSERT_TRUE(instance.setNormalised(idOf("t1Module"), 3.0 / 4.0));
    ControlValues values = defaultControlValues();
    values[rowOf("t1Module")] = 3.0f;
    for (const TypedText& c : typedTexts) {
        SCOPED_TRACE(std::string(c.symbol) + " \"" + c.text + "\"");
        const std::size_t row = rowOf(c.symbol);
        const std::optional<double> hostValue = instance.valueOfText(idOf(c.symbol), c.text);
        ui::TextEntry field;
        field.open(row, values);
        field.type(c.text);
        const std::optional<std::vector<ValueChange>> changes = field.commit(values);
        std::optional<float> windowValue;
        for (const ValueChange& change : changes.value_or(std::vector<ValueChange>{}))
            if (change.row == row)
                windowValue = change.value;
        EXPECT_EQ(hostValue.has_value(), c.meaningful);
        EXPECT_EQ(windowValue.has_value(), c.meaningful);
        if (hostValue && windowValue) {
            const double plain =
                v3_cpp_obj(instance.controllerFace())
                    ->normalised_parameter_to_plain(instance.controllerFace(), idOf(c.symbol), *hostValue);
            EXPECT_EQ(static_cast<float>(plain), *windowValue);
        }
    }
}

// The settings as points at the first frame, in row order, as the LV2 build
// polls its ports; parameter changes as points at their frames; notes as
// note events; controllers through the parameters the plug-in maps them to.
Render renderVst3(const Scenario& scenario, bool stereoInput = false)
{
    Vst3Library library;
    Vst3Instance instance(library);
    EXPECT_TRUE(instance.valid());
    if (!instance.valid() || !instance.activate(scenario.rate, 4096, stereoInput))
        return {};
    instance.input = testSignal(scenario.frames);
    if (stereoInput)
        instance.secondInput = instance.input;
    instance.inPlace = scenario.inPlace;
    for (std::size_t row = 0; row < controlCount; ++row)
        for (const auto& [symbol, value] : scenario.settings)
            if (symbol == ControlTable[row].symbol)
                instance.addPlain(0, ControlTable[row].port, value);
    for (const TimedEvent& event : scenario.events) {
        if (event.kind == TimedEvent::Parameter)
            instance.addPlain(event.frame, idOf(event.symbol), event.value);
        else if (event.kind == TimedEvent::Midi)
            instance.addController(event.frame, event.status & 0x0F, event.data1, event.data2);
        else
            instance.addNote(event.frame, event.kind == TimedEvent::NoteOn, event.status & 0x0F, event.data1,
                             static_cast<float>(event.value / 127.0));
    }
    instance.run(scenario.frames, scenario.blockSize);
    return {instance.left, instance.right, {}};
}

class Vst3Output : public testing::TestWithParam<Scenario> {};

TEST_P(Vst3Output, IsTheLv2BuildsToTheLastBit)
{
    const Scenario& scenario = GetParam();
    const Render vst3 = renderVst3(scenario);
    const Render lv2 = renderLv2(scenario);
    expectSameBits(vst3.left, lv2.left, "left");
    expectSameBits(vst3.right, lv2.right, "right");
    EXPECT_GT(energy(lv2.right, 0), 1.0);
}

// A host that insists on a stereo input feeds the mean of its channels:
// the same signal on both is the mono render, in place too (the left
// output over the first input channel).
TEST_P(Vst3Output, WithTheSameSignalOnAStereoInputIsTheMonoRender)
{
    const Scenario& scenario = GetParam();
    const Render stereo = renderVst3(scenario, true);
    const Render lv2 = renderLv2(scenario);
    expectSameBits(stereo.left, lv2.left, "left");
    expectSameBits(stereo.right, lv2.right, "right");
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Vst3Output, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// Both builds at one rate, activated, with the same signal to process.
struct BothBuilds {
    Vst3Library library;
    Vst3Instance vst3{library};
    Lv2Host host;
    std::unique_ptr<PluginInstance> lv2;

    BothBuilds(double rate, std::size_t frames, bool stereoInput = false) : lv2(host.instantiate(rate))
    {
        EXPECT_TRUE(vst3.valid() && vst3.activate(rate, 4096, stereoInput));
        EXPECT_NE(lv2, nullptr);
        lv2->activate();
        vst3.input = lv2->input = testSignal(frames);
    }
    bool ready() const { return vst3.valid() && lv2 != nullptr; }
    void expectSameOutput() const
    {
        expectSameBits(vst3.left, lv2->left, "left");
        expectSameBits(vst3.right, lv2->right, "right");
    }
};

// Two different channels: the LV2 build hears their mean.
TEST(Vst3Buses, AStereoInputIsHeardAsTheMeanOfItsChannels)
{
    BothBuilds builds(48000.0, 48000, true);
    ASSERT_TRUE(builds.ready());
    builds.vst3.secondInput = testSignal(48000 + 777);
    builds.vst3.secondInput.erase(builds.vst3.secondInput.begin(), builds.vst3.secondInput.begin() + 777);
    for (std::size_t i = 0; i < builds.lv2->input.size(); ++i)
        builds.lv2->input[i] = (builds.vst3.input[i] + builds.vst3.secondInput[i]) * 0.5f;
    builds.vst3.run(48000, 512);
    builds.lv2->run(48000, 512);
    builds.expectSameOutput();
}

// The process context's tempo, while it is valid, stands for the Tempo
// parameter; without it the parameter's latest value holds again.
TEST(Vst3Tempo, FollowsTheContextWhileItsTempoIsValid)
{
    BothBuilds builds(48000.0, 120000);
    ASSERT_TRUE(builds.ready());
    Vst3Instance& vst3 = builds.vst3;
    v3_process_context withoutTempo = contextAt(60.0);
    withoutTempo.state &= ~static_cast<std::uint32_t>(V3_PROCESS_CTX_TEMPO_VALID);
    struct Stretch {
        std::optional<v3_process_context> context;
        std::size_t frames;
        float tempo; // what the LV2 build is given meanwhile
    };
    const std::vector<Stretch> stretches{
        {contextAt(90.0), 24000, 90.0f}, {contextAt(75.0), 24000, 75.0f},          {withoutTempo, 24000, 200.0f},
        {contextAt(75.0), 12000, 75.0f}, {contextAt(std::nan("")), 12000, 200.0f}, {std::nullopt, 24000, 200.0f}};
    vst3.addPlain(5000, idOf("tempo"), 200.0); // held back while the context leads
    for (const Stretch& stretch : stretches) {
        vst3.context = stretch.context;
        vst3.run(stretch.frames, 512);
        builds.lv2->control("tempo") = stretch.tempo;
        builds.lv2->run(stretch.frames, 512);
    }
    builds.expectSameOutput();
}

// The host's bypass fades to the dry input while the echoes ring out, and
// back, as the LV2 build's `enabled` port does, from the point's frame.
TEST(Vst3Bypass, RingsOutAsTheLv2BuildsEnabledPort)
{
    BothBuilds builds(48000.0, 96000);
    ASSERT_TRUE(builds.ready());
    builds.vst3.addPoint(20000, bypassId, 1.0);
    builds.vst3.addPoint(60000, bypassId, 0.0);
    builds.vst3.run(96000, 0);

    builds.lv2->run(20000, 512);
    builds.lv2->enabled = 0.0f;
    builds.lv2->run(40000, 512);
    builds.lv2->enabled = 1.0f;
    builds.lv2->run(36000, 512);
    builds.expectSameOutput();
    std::vector<float> wet(40000);
    for (std::size_t i = 0; i < wet.size(); ++i)
        wet[i] = builds.vst3.left[21000 + i] - builds.vst3.input[21000 + i];
    EXPECT_GT(energy(wet, 0), 1.0);
}

// Several points of one parameter in one block each act at their own frame.
TEST(Vst3Parameters, EveryPointOfAQueueActsAtItsFrame)
{
    BothBuilds builds(48000.0, 48000);
    ASSERT_TRUE(builds.ready());
    const std::vector<std::pair<std::size_t, float>> pans{{100, -100.0f}, {700, 30.0f}, {2900, 100.0f}, {3001, 0.0f}};
    for (const auto& [frame, pan] : pans)
        builds.vst3.addPlain(static_cast<std::int64_t>(frame), idOf("t1Pan"), pan);
    builds.vst3.addNote(800, true, 0, 62, 0.5f);
    builds.vst3.addNote(2900, false, 0, 62, 0.0f);
    builds.vst3.run(48000, 4096);

    std::size_t at = 0;
    builds.lv2->addMidi(800 - 700, 0x90, 62, 64);
    for (const auto& [frame, pan] : pans) {
        builds.lv2->run(frame - at);
        if (frame == 2900)
            builds.lv2->addMidi(0, 0x80, 62, 0);
        builds.lv2->control("t1Pan") = pan;
        at = frame;
    }
    builds.lv2->run(48000 - at);
    builds.expectSameOutput();
}

// A process call of no frames takes its parameter changes, as a host that
// flushes them without audio expects.
TEST(Vst3Parameters, AProcessCallOfNoFramesAppliesItsChanges)
{
    BothBuilds builds(48000.0, 24000);
    ASSERT_TRUE(builds.ready());
    builds.vst3.addPlain(0, idOf("t1Module"), 3.0);
    builds.vst3.addPlain(0, idOf("t1Level"), 95.0);
    builds.vst3.flush();
    EXPECT_EQ(builds.vst3.results.back(), V3_OK);
    builds.vst3.run(24000, 256);
    builds.lv2->control("t1Module") = 3.0f;
    builds.lv2->control("t1Level") = 95.0f;
    builds.lv2->run(24000, 256);
    builds.expectSameOutput();
}

// Controller 17 on channel 5 moves tap 1's Amount, as MIDI does in the LV2
// build; the Amount parameter does not learn of it and no state keeps it.
TEST(Vst3Controllers, MoveWhatMidiMovesAndAreNotSaved)
{
    BothBuilds builds(48000.0, 48000);
    ASSERT_TRUE(builds.ready());
    builds.vst3.addPlain(0, idOf("t1Module"), 1.0);
    builds.vst3.addController(10000, 5, 17, 120);
    builds.vst3.addController(30000, 5, 120, 0);
    builds.vst3.run(48000, 512);
    builds.lv2->control("t1Module") = 1.0f;
    builds.lv2->addMidi(10000, 0xB5, 17, 120);
    builds.lv2->addMidi(30000, 0xB5, 120, 0);
    builds.lv2->run(48000, 512);
    builds.expectSameOutput();

    EXPECT_DOUBLE_EQ(builds.vst3.plain(idOf("t1Amount")), 50.0);
    const std::optional<std::vector<std::uint8_t>> state = builds.vst3.save(4096);
    ASSERT_TRUE(state);
    Vst3Instance fresh(builds.library);
    ASSERT_TRUE(fresh.valid());
    fresh.addPlain(0, idOf("t1Module"), 1.0);
    fresh.flush();
    EXPECT_EQ(fresh.save(4096), state);
}

// Parameters given through a call of no frames before the render, as a
// host restoring a project does, and the controller told of them.
void configure(Vst3Instance& instance, bool bypassed = false)
{
    for (const auto& [symbol, value] : stateSettings) {
        instance.addPlain(0, idOf(symbol), value);
        instance.setNormalised(idOf(symbol),
                               v3_cpp_obj(instance.controllerFace())
                                   ->plain_parameter_to_normalised(instance.controllerFace(), idOf(symbol), value));
    }
    instance.addPoint(0, bypassId, bypassed ? 1.0 : 0.0);
    instance.flush();
}

void renderWithChord(Vst3Instance& instance)
{
    ASSERT_TRUE(instance.activate(48000.0));
    instance.input = testSignal(48000);
    instance.addNote(100, true, 0, 62, 0.5f);
    instance.addNote(9000, false, 0, 62, 0.0f);
    instance.run(48000, 300);
}

// The host's streams move a byte, or a few, a call.
TEST(Vst3State, ReloadsIntoAFreshInstanceWithTheSameParametersAndOutput)
{
    Vst3Library library;
    Vst3Instance saved(library);
    ASSERT_TRUE(saved.valid());
    configure(saved, true);
    for (const std::size_t chunk : {1u, 3u, 4096u}) {
        SCOPED_TRACE(chunk);
        const std::optional<std::vector<std::uint8_t>> state = saved.save(chunk);
        ASSERT_TRUE(state);
        Vst3Instance loaded(library);
        ASSERT_TRUE(loaded.valid());
        ASSERT_TRUE(loaded.load(*state, chunk == 1 ? 7 : chunk));
        for (std::size_t row = 0; row < controlCount; ++row)
            EXPECT_EQ(loaded.normalised(ControlTable[row].port), saved.normalised(ControlTable[row].port)) << row;
        EXPECT_EQ(loaded.normalised(bypassId), 1.0) << "the bypass is kept";
        EXPECT_EQ(loaded.save(4096), saved.save(4096));
        if (chunk == 3) {
            Vst3Instance twin(library);
            configure(twin, true);
            renderWithChord(twin);
            renderWithChord(loaded);
            expectSameBits(loaded.left, twin.left, "left");
            expectSameBits(loaded.right, twin.right, "right");
        }
    }
}

// A stream that is not a whole record leaves every parameter, on both
// sides, and so the sound, as it was.
TEST(Vst3State, RefusesDamagedRecordsWholeAndChangesNothing)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    configure(instance);
    const std::vector<std::uint8_t> good = *instance.save(4096);
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> bad = damagedRecords(good);
    std::vector<std::uint8_t> bypassBeyondOn = good;
    putWord(bypassBeyondOn, 3 + 2 * controlCount + 1, std::bit_cast<std::uint32_t>(2.0f));
    bad.emplace_back("a bypass beyond on", bypassBeyondOn);

    std::vector<double> before;
    for (std::size_t row = 0; row < controlCount; ++row)
        before.push_back(instance.normalised(ControlTable[row].port));
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(instance.loadComponent(bytes, 5));
        EXPECT_FALSE(instance.loadController(bytes, 5));
        EXPECT_EQ(instance.save(4096), good);
        for (std::size_t row = 0; row < controlCount; ++row)
            EXPECT_EQ(instance.normalised(ControlTable[row].port), before[row]) << row;
    }
    Vst3Instance twin(library);
    configure(twin);
    renderWithChord(instance);
    renderWithChord(twin);
    expectSameBits(instance.right, twin.right, "right");
}

// The component's answer to its state is the record the CLAP build writes,
// so a state moves between the two; its bypass rides along under its id.
TEST(Vst3State, HoldsTheBypassInTheRecord)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    configure(instance, true);
    const std::vector<std::uint8_t> state = *instance.save(4096);
    ASSERT_EQ(state.size(), 12u + 8u * (controlCount + 1));
    const auto word = [&](std::size_t index) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(state[index * 4 + i]) << (8 * i);
        return value;
    };
    EXPECT_EQ(word(0), 0x53565354u);
    EXPECT_EQ(word(3 + 2 * controlCount), bypassId);
    EXPECT_EQ(word(3 + 2 * controlCount + 1), std::bit_cast<std::uint32_t>(1.0f));
}

// Amount's words follow its tap's Module, and Octave's its Note: a change
// to either has the host read the words again, and only the words, so that
// a host does not read back values it has not handed over yet.
TEST(Vst3Parameters, AskTheHostToRereadTextsThatAnotherControlChanged)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    struct Case {
        const char* symbol;
        double plain;
        bool restart;
    };
    // Only a Module changes another control's words (its Amount's); an
    // Octave reads as its number whatever the Note.
    const Case cases[] = {
        {"t1Module", 3.0, true},  {"t1Module", 3.0, false}, {"t3Note", 5.0, false},  {"t1Level", 20.0, false},
        {"t1Octave", 5.0, false}, {"tempo", 99.0, false},   {"t4Module", 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + std::to_string(c.plain));
        instance.restarts.clear();
        instance.setNormalised(idOf(c.symbol),
                               v3_cpp_obj(instance.controllerFace())
                                   ->plain_parameter_to_normalised(instance.controllerFace(), idOf(c.symbol), c.plain));
        EXPECT_EQ(instance.restarts,
                  c.restart ? std::vector<std::int32_t>{V3_RESTART_PARAM_TITLES_CHANGED} : std::vector<std::int32_t>{});
    }
    EXPECT_EQ(instance.text(idOf("t1Amount"), 0.5), std::optional<std::string>("1.00 s"));
    EXPECT_EQ(instance.text(idOf("t4Octave"), 3.0 / 8.0), std::optional<std::string>("3"));
}

// A burst, then silence: the outputs are marked silent once the echoes
// have rung out, and stay so; processed on, they are inaudible. Input
// wakes them. An input the host marks silent is heard as silence.
TEST(Vst3Silence, MarksTheOutputsSilentOnceTheEchoesHaveRungOut)
{
    constexpr std::size_t block = 512;
    constexpr std::size_t frames = 48000 * 40;
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    instance.addPlain(0, idOf("t1Module"), 3.0);
    instance.addPlain(0, idOf("feedback"), 60.0);
    instance.flush();
    ASSERT_TRUE(instance.activate(48000.0));
    instance.input.assign(frames, 0.0f);
    const std::vector<float> burst = testSignal(24000);
    std::copy(burst.begin(), burst.end(), instance.input.begin());
    instance.run(frames, block);
    EXPECT_GT(peakBetween(instance.left, instance.right, 24000), 0.01) << "there was an echo";
    const auto firstSilent = std::find(instance.silenceFlags.begin(), instance.silenceFlags.end(), 0b11u);
    ASSERT_NE(firstSilent, instance.silenceFlags.end()) << "never marked silent";
    const auto silentAt = static_cast<std::size_t>(firstSilent - instance.silenceFlags.begin()) * block;
    EXPECT_GT(silentAt, 24000u + block);
    EXPECT_TRUE(std::all_of(instance.silenceFlags.begin(), firstSilent, [](std::uint64_t f) { return f == 0; }));
    EXPECT_TRUE(std::all_of(firstSilent, instance.silenceFlags.end(), [](std::uint64_t f) { return f == 0b11u; }));
    EXPECT_LT(peakBetween(instance.left, instance.right, silentAt), std::pow(10.0, -90.0 / 20.0));

    instance.silenceFlags.clear();
    instance.position = 0;
    std::fill(instance.input.begin(), instance.input.end(), 0.0f);
    instance.input[100] = 0.5f;
    instance.run(block, block);
    EXPECT_EQ(instance.silenceFlags.back(), 0u);

    // Garbage under a silent mark plays as silence: the mark is the truth.
    instance.silenceFlags.clear();
    instance.run(48000 * 30, block);
    instance.position = 0;
    instance.silenceFlags.clear();
    std::fill(instance.input.begin(), instance.input.end(), 0.7f);
    instance.inputMarkedSilent = true;
    instance.run(48000, block);
    EXPECT_LT(peakBetween(instance.left, instance.right, 0, 48000), std::pow(10.0, -90.0 / 20.0));
    EXPECT_TRUE(std::all_of(instance.silenceFlags.begin(), instance.silenceFlags.end(),
                            [](std::uint64_t f) { return f == 0b11u; }));
}

// The tail is the processor's, in frames, and VST3's "endless" while the
// echoes or a ladder can ring for ever.
TEST(Vst3Tail, IsTheProcessorsAndEndlessWhileTheEchoesCanRingForever)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string_view, float>> settings;
        bool endless;
    };
    const Case cases[] = {
        {"defaults", {}, false},
        {"long taps and a comb",
         {{"t1Time", 16.0f}, {"t2Time", 16.0f}, {"t1Module", 3.0f}, {"t1Amount", 90.0f}},
         false},
        {"feedback at 100", {{"feedback", 100.0f}}, true},
        {"a ladder at full Amount", {{"t2Module", 1.0f}, {"t2Amount", 100.0f}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vst3Library library;
        Vst3Instance instance(library);
        ASSERT_TRUE(instance.valid());
        std::array<float, controlCount> values{};
        for (std::size_t row = 0; row < controlCount; ++row)
            values[row] = ControlTable[row].defaultValue;
        for (const auto& [symbol, value] : c.settings) {
            instance.addPlain(0, idOf(symbol), value);
            values[rowOf(symbol)] = value;
        }
        instance.flush();
        ASSERT_TRUE(instance.activate(48000.0));
        Processor processor;
        ASSERT_TRUE(processor.prepare(48000.0));
        processor.activate(values, true);
        const std::uint32_t tail = v3_cpp_obj(instance.processorFace())->get_tail_samples(instance.processorFace());
        if (c.endless) {
            EXPECT_EQ(tail, 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(tail, processor.tailFrames());
            EXPECT_GT(tail, 0u);
        }
    }
}

// What a host should not send changes nothing: points of ids no parameter
// has, points that are no number, notes of another bus, events of other
// kinds, notes of no key or channel. The render is the one without them.
TEST(Vst3Process, IgnoresWhatNamesNothing)
{
    Vst3Library library;
    Vst3Instance plain(library);
    Vst3Instance noisy(library);
    ASSERT_TRUE(plain.valid() && noisy.valid());
    for (Vst3Instance* instance : {&plain, &noisy}) {
        ASSERT_TRUE(instance->activate(48000.0));
        instance->input = testSignal(24000);
        instance->addNote(100, true, 0, 62, 0.7f);
        instance->addNote(5000, false, 0, 62, 0.0f);
    }
    for (const v3_param_id unknown : {0u, 1u, 2u, 40u, 42u, 60u, 0x10000u, 0x10000u + 15, 0xFFFFFFFFu})
        noisy.addPoint(300, unknown, 0.9);
    noisy.addPoint(400, idOf("t1Level"), std::nan(""));
    noisy.addPoint(400, bypassId, std::nan(""));
    v3_event otherBus{};
    otherBus.bus_index = 1;
    otherBus.type = V3_EVENT_NOTE_ON;
    otherBus.note_on = {0, 64, 0.0f, 1.0f, 0, -1};
    noisy.addEvent(600, otherBus);
    v3_event pressure{};
    pressure.type = V3_EVENT_POLY_PRESSURE;
    pressure.poly_pressure = {0, 62, 0.5f, -1};
    noisy.addEvent(700, pressure);
    v3_event noKey{};
    noKey.type = V3_EVENT_NOTE_ON;
    noKey.note_on = {0, 128, 0.0f, 1.0f, 0, -1};
    noisy.addEvent(800, noKey);
    noKey.note_on = {16, 60, 0.0f, 1.0f, 0, -1};
    noisy.addEvent(900, noKey);
    plain.run(24000, 512);
    noisy.run(24000, 512);
    expectSameBits(noisy.left, plain.left, "left");
    expectSameBits(noisy.right, plain.right, "right");
}

// One process call on the raw buses a test built, for the blocks a host
// should not send: the output bus, and the input bus or none.
v3_result processBuses(v3_audio_processor** processor, std::int32_t frames, v3_audio_bus_buffers* input,
                       v3_audio_bus_buffers* output)
{
    v3_process_data data{};
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = frames;
    data.num_input_buses = input != nullptr ? 1 : 0;
    data.num_output_buses = output != nullptr ? 1 : 0;
    data.inputs = input;
    data.outputs = output;
    return v3_cpp_obj(processor)->process(processor, &data);
}

// Blocks a host should not send are refused or played as far as they can
// be, never read past what they hold: no frames or fewer than none, no
// buffers, an output of one channel.
TEST(Vst3Process, TakesMalformedBlocksWithoutReadingPastThem)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    ASSERT_TRUE(instance.activate(48000.0));
    v3_audio_processor** processor = instance.processorFace();
    std::vector<float> in(64, 0.5f), left(64, 7.0f), right(64, 7.0f);
    float* inputs[1] = {in.data()};
    float* outputs[2] = {left.data(), right.data()};
    v3_audio_bus_buffers inputBus{1, 0, {}};
    inputBus.channel_buffers_32 = inputs;
    struct Case {
        const char* name;
        std::int32_t frames;
        std::int32_t outputChannels;
        bool buffers;
    };
    const Case cases[] = {
        {"fewer than no frames", -64, 2, true},
        {"no buffers", 64, 2, false},
        {"an output of one channel", 64, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v3_audio_bus_buffers outputBus{c.outputChannels, 0, {}};
        outputBus.channel_buffers_32 = outputs;
        EXPECT_EQ(processBuses(processor, c.frames, c.buffers ? &inputBus : nullptr, c.buffers ? &outputBus : nullptr),
                  V3_OK);
        EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 7.0f; }));
        EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return v == 7.0f; }));
    }
}

// Both outputs but nothing to hear (no input bus, or one of no channels or
// no buffer): the block plays as silence in, so the outputs are written and
// the line moves on, rather than leaving the host's buffers as they were.
TEST(Vst3Process, PlaysABlockWithNoInputAsSilenceIn)
{
    Vst3Library library;
    Vst3Instance instance(library);
    ASSERT_TRUE(instance.valid());
    ASSERT_TRUE(instance.activate(48000.0));
    v3_audio_processor** processor = instance.processorFace();
    std::vector<float> left(64), right(64);
    float* outputs[2] = {left.data(), right.data()};
    float* noBuffer[1] = {nullptr};
    struct Case {
        const char* name;
        std::int32_t inputBuses;
        std::int32_t inputChannels;
    };
    const Case cases[] = {
        {"no input bus", 0, 1},
        {"an input of no channels", 1, 0},
        {"an input without its buffer", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(left.begin(), left.end(), 7.0f);
        std::fill(right.begin(), right.end(), 7.0f);
        v3_audio_bus_buffers inputBus{c.inputChannels, 0, {}};
        inputBus.channel_buffers_32 = noBuffer;
        v3_audio_bus_buffers outputBus{2, 0, {}};
        outputBus.channel_buffers_32 = outputs;
        EXPECT_EQ(processBuses(processor, 64, c.inputBuses > 0 ? &inputBus : nullptr, &outputBus), V3_OK);
        EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0f; }));
        EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return v == 0.0f; }));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// A process call runs in the engine's floating-point mode (denormals taken
// as zero) and gives the host's thread back in the mode it came with, its
// flags untouched, whatever the call converted or compared: a NaN point, a
// tempo that is no number.
TEST(Vst3FloatingPoint, AProcessCallFlushesDenormalsAndLeavesTheCallersMode)
{
    constexpr unsigned flushBits = 0x8040; // FTZ and DAZ
    constexpr unsigned flagBits = 0x3F;
    BothBuilds builds(48000.0, 256);
    ASSERT_TRUE(builds.ready());
    Vst3Instance& vst3 = builds.vst3;
    vst3.addPlain(0, idOf("mix"), 0.0);
    for (int tap = 0; tap < 4; ++tap)
        vst3.addPlain(0, ControlTable[tapControlRow(static_cast<std::size_t>(tap), TapLevel)].port, 0.0);
    vst3.flush();
    std::fill(vst3.input.begin(), vst3.input.end(), 1e-39f);
    vst3.addPoint(10, idOf("t1Pan"), std::nan(""));
    vst3.context = contextAt(std::nan(""));

    const unsigned original = _mm_getcsr();
    const unsigned caller = original & ~(flushBits | flagBits);
    _mm_setcsr(caller);
    vst3.run(256);
    const unsigned after = _mm_getcsr();
    _mm_setcsr(original);
    EXPECT_EQ(after, caller);
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(vst3.left[i], 0.0f) << "frame " << i << ": the denormal input passed";
}
#endif

} // namespace
} // namespace tessavane

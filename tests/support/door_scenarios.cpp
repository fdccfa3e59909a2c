#include "support/door_scenarios.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "params/control_table.h"
#include "support/lv2_host.h"

namespace tessavane {

std::vector<float> testSignal(std::size_t frames)
{
    std::vector<float> signal(frames);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        signal[i] = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.6f;
        if (i % 9000 == 17)
            signal[i] = 0.9f;
    }
    return signal;
}

void expectSameBits(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (std::bit_cast<std::uint32_t>(actual[i]) != std::bit_cast<std::uint32_t>(expected[i])) {
            ADD_FAILURE() << what << " differs first at frame " << i << ": " << actual[i] << " against " << expected[i];
            return;
        }
}

double energy(const std::vector<float>& signal, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < signal.size(); ++i)
        sum += static_cast<double>(signal[i]) * signal[i];
    return sum;
}

TimedEvent parameter(std::int64_t frame, std::string_view symbol, double value)
{
    return {TimedEvent::Parameter, frame, symbol, value, 0, 0, 0};
}
TimedEvent noteOn(std::int64_t frame, int channel, int key, int velocity)
{
    return {TimedEvent::NoteOn,    frame, {}, double(velocity), std::uint8_t(0x90 | channel), std::uint8_t(key),
            std::uint8_t(velocity)};
}
TimedEvent hostNoteOn(std::int64_t frame, int channel, int key, double velocity, int midiVelocity)
{
    TimedEvent event = noteOn(frame, channel, key, midiVelocity);
    event.value = velocity * 127.0;
    return event;
}
TimedEvent noteOff(std::int64_t frame, int channel, int key)
{
    return {TimedEvent::NoteOff, frame, {}, 0.0, std::uint8_t(0x80 | channel), std::uint8_t(key), 0};
}
TimedEvent midi(std::int64_t frame, int status, int data1, int data2)
{
    return {TimedEvent::Midi, frame, {}, 0.0, std::uint8_t(status), std::uint8_t(data1), std::uint8_t(data2)};
}

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

std::vector<Scenario> scenarios()
{
    const std::vector<TimedEvent> chordAndControllers{
        noteOn(1000, 0, 60, 100),   noteOn(1010, 0, 64, 90),  noteOn(1020, 1, 67, 80),   noteOff(20000, 0, 60),
        noteOff(20005, 0, 64),      noteOff(20010, 1, 67),    midi(30000, 0xB0, 16, 40), midi(30100, 0xB0, 19, 100),
        midi(30200, 0xB0, 18, 127), midi(30300, 0xB0, 21, 5), noteOn(33000, 2, 50, 127), noteOff(36000, 2, 50),
        midi(45000, 0xB0, 120, 0),
    };
    const std::vector<std::pair<std::string_view, float>> everyModule{
        {"t1Module", 1.0f},  {"t2Module", 2.0f}, {"t3Module", 3.0f},  {"t4Module", 4.0f}, {"t4Level", 60.0f},
        {"feedback", 80.0f}, {"tempo", 97.5f},   {"t2Amount", 85.0f}, {"t3Note", 2.0f},   {"t1Time", 3.0f},
    };
    std::vector<TimedEvent> withChanges = chordAndControllers;
    withChanges.insert(withChanges.begin() + 3, parameter(12345, "t1Amount", 90.0));
    withChanges.insert(withChanges.begin() + 7, parameter(30001, "fbTime", 3.0));
    withChanges.insert(withChanges.begin() + 8, parameter(30001, "tempo", 140.0));
    withChanges.insert(withChanges.begin() + 8, parameter(30002, "t3Module", 0.0));
    withChanges.push_back(parameter(50001, "t2Octave", 6.0));
    // Hosts send unchanged values again; they must not undo what the chord
    // released at 20000 did to tap 1.
    withChanges.push_back(parameter(40000, "t1Note", 9.0));
    withChanges.push_back(parameter(40000, "t1Level", 80.0));
    std::stable_sort(withChanges.begin(), withChanges.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    // A note on of velocity 0 from a host that speaks in notes is a played
    // note, at MIDI's quietest velocity (a MIDI note on of velocity 0 would
    // release it); velocities beyond 0 to 1 are held in it, and between
    // MIDI's steps rounded.
    const std::vector<TimedEvent> edgeVelocities{
        hostNoteOn(1000, 0, 62, 0.0, 1),
        hostNoteOn(1010, 0, 65, 2.0, 127),
        hostNoteOn(1020, 0, 69, std::nan(""), 1),
        hostNoteOn(1030, 0, 72, 0.5, 64),
        noteOff(9000, 0, 62),
        noteOff(9010, 0, 65),
        noteOff(9020, 0, 69),
        noteOff(9030, 0, 72),
    };
    return {
        {"defaults_44k1_blocks_of_64", 44100.0, 64, 60000, {}, chordAndControllers},
        {"every_module_48k_blocks_of_256", 48000.0, 256, 60000, everyModule, withChanges},
        {"midi_notes_48k_one_block", 48000.0, 0, 60000, everyModule, withChanges, true},
        {"every_module_96k_blocks_of_1000_in_place", 96000.0, 1000, 110000, everyModule, withChanges, false, true},
        {"midi_notes_96k_blocks_of_4095", 96000.0, 4095, 70000, {{"mix", 100.0f}}, withChanges, true},
        {"edge_velocities_48k_blocks_of_128", 48000.0, 128, 30000, {}, edgeVelocities},
    };
}

Render renderLv2(const Scenario& scenario)
{
    Lv2Host host;
    std::unique_ptr<PluginInstance> instance = host.instantiate(scenario.rate);
    EXPECT_NE(instance, nullptr);
    if (instance == nullptr)
        return {};
    instance->activate();
    instance->input = testSignal(scenario.frames);
    for (const auto& [symbol, value] : scenario.settings)
        instance->control(symbol) = value;
    std::size_t start = 0;
    auto runUpTo = [&](std::size_t end) {
        if (end <= start)
            return;
        for (const TimedEvent& event : scenario.events)
            if (event.kind != TimedEvent::Parameter && event.frame >= std::int64_t(start) &&
                event.frame < std::int64_t(end))
                instance->addMidi(event.frame - std::int64_t(start), event.status, event.data1, event.data2);
        instance->run(end - start, scenario.blockSize);
        start = end;
    };
    for (const TimedEvent& event : scenario.events)
        if (event.kind == TimedEvent::Parameter) {
            runUpTo(static_cast<std::size_t>(event.frame));
            instance->control(event.symbol) = static_cast<float>(event.value);
        }
    runUpTo(scenario.frames);
    instance->deactivate();
    return {instance->left, instance->right, {instance->outputs.begin(), instance->outputs.end()}};
}

bool changesParameters(const Scenario& scenario)
{
    return std::any_of(scenario.events.begin(), scenario.events.end(),
                       [](const TimedEvent& e) { return e.kind == TimedEvent::Parameter; });
}

bool isMeterPort(std::size_t port)
{
    return port >= 59 || (port >= 47 && (port - 47) % 3 == 2);
}

const std::vector<TypedText> typedTexts{
    {"t1Level", "-6 dB", true},    {"t1Level", "0 dB", true},   {"t1Time", "1/8 dotted", true},
    {"t1Time", "1/4D", true},      {"t1Time", "1/4.", true},    {"t1Amount", "500 ms", true},
    {"t1Module", "ring", true},    {"t1Note", "Db", true},      {"t1Pan", "L 50", true},
    {"tempo", "400 bpm", false},   {"t1Level", "12abc", false}, {"t1Level", "", false},
    {"feedback", "-120 dB", true}, {"t1Octave", "C#4", true},   {"t1Time", "1/4 T", true},
};

const std::vector<TypedValue> typedValues{
    {"t1Pan", "25 % L", -25.0},
    {"t1Pan", "40 % R", 40.0},
    {"t1Pan", "centre", 0.0},
    {"t1Pan", "-12.5", -12.5},
    {"t2Octave", "A4", 3.0},
    {"t2Octave", "c#6", 5.0},
    // A bare number on an octave is the octave shown, as in the window
    // ("A4" is Octave 3); a step is named by its label only; a value
    // beyond the range is refused, not clamped.
    {"t2Octave", "2", 1.0},
    {"fbTime", "1/4", 10.0},
    {"fbTime", "4", std::nullopt},
    {"t3Module", "ring mod", 2.0},
    {"t3Module", "Odd comb", 4.0},
    {"tempo", "90 BPM", 90.0},
    {"tempo", "1000", std::nullopt},
    {"mix", "75 %", 75.0},
    {"t4Note", "F#", 6.0},
    {"input", "loud", std::nullopt},
    {"t1Time", "", std::nullopt},
};

std::size_t rowOfSymbol(std::string_view symbol)
{
    for (std::size_t row = 0; row < controlCount; ++row)
        if (symbol == ControlTable[row].symbol)
            return row;
    ADD_FAILURE() << "no control " << symbol;
    return 0;
}

std::uint32_t portOfSymbol(std::string_view symbol)
{
    return ControlTable[rowOfSymbol(symbol)].port;
}

const std::vector<std::pair<std::string_view, float>> stateSettings{
    {"t1Module", 3.0f}, {"t1Amount", 70.0f}, {"t2Time", 5.0f},   {"t2Pan", -80.0f},  {"tempo", 133.25f},
    {"fbTime", 14.0f},  {"feedback", 55.5f}, {"t4Level", 40.0f}, {"t3Octave", 5.0f}, {"t3Module", 1.0f},
};

void putWord(std::vector<std::uint8_t>& bytes, std::size_t index, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[index * 4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> damagedRecords(const std::vector<std::uint8_t>& good)
{
    const auto withWord = [&](std::size_t index, std::uint32_t word) {
        std::vector<std::uint8_t> bytes = good;
        putWord(bytes, index, word);
        return bytes;
    };
    const std::uint32_t entries = static_cast<std::uint32_t>((good.size() - 12) / 8);
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> bad;
    for (std::size_t length = 0; length < good.size(); length += (length < 16 ? 1 : 37))
        bad.emplace_back("truncated to " + std::to_string(length),
                         std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(length)));
    bad.emplace_back("one byte short", std::vector<std::uint8_t>(good.begin(), good.end() - 1));
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    bad.emplace_back("one byte more", longer);
    longer.insert(longer.end(), 7, 0);
    bad.emplace_back("an entry more than counted", longer);
    bad.emplace_back("megabyte of zeros", std::vector<std::uint8_t>(1 << 20, 0));
    bad.emplace_back("other magic", withWord(0, 0x12345678));
    bad.emplace_back("another layout", withWord(1, 0x00010001));
    bad.emplace_back("earlier version", withWord(1, 0));
    bad.emplace_back("more entries than written", withWord(2, entries + 1));
    bad.emplace_back("count beyond the bytes", withWord(2, 0xFFFFFFFF));
    bad.emplace_back("repeated id", withWord(5, ControlTable[0].port));
    bad.emplace_back("NaN", withWord(4, 0x7FC00000));
    bad.emplace_back("infinity", withWord(4, 0x7F800000));
    bad.emplace_back("above the range", withWord(4, std::bit_cast<std::uint32_t>(100.5f)));
    std::vector<std::uint8_t> garbage(good.size());
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i * 151 + 7);
    bad.emplace_back("garbage", garbage);
    return bad;
}

double peakBetween(const std::vector<float>& left, const std::vector<float>& right, std::size_t from, std::size_t to)
{
    double peak = 0.0;
    for (std::size_t i = from; i < std::min(to, left.size()); ++i)
        peak = std::max({peak, std::fabs(double{left[i]}), std::fabs(double{right[i]})});
    return peak;
}

} // namespace tessavane

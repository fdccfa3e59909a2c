// What the plug-in reports of what it plays, read as a host reads it: the
// control outputs of the built bundle, loaded through lilv. The chord shows
// while it is held, each tap's pitch and level follow chords and ports, and
// the meters read the peaks of the last run.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lv2_host.h"

namespace tessavane {
namespace {

constexpr double rate = 48000.0;
// Long enough for every glide to settle: the pitch glides in 20 ms steps
// of 16 frames, the level in 20 ms.
constexpr std::size_t settle = 24000;

std::string tapSymbol(int tap, const char* what)
{
    return "t" + std::to_string(tap) + what;
}

// The level a note's velocity gives a tap, in percent.
float velocityLevel(int velocity)
{
    return static_cast<float>(velocity) * 100.0f / 127.0f;
}

class ReportedOutputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        plugin = host.instantiate(rate);
        ASSERT_NE(plugin, nullptr);
        plugin->activate();
    }

    void expectChord(std::vector<float> notes, float state)
    {
        notes.resize(4, -1.0f);
        for (int place = 0; place < 4; ++place)
            EXPECT_EQ(plugin->output("chordNote" + std::to_string(place + 1)), notes[place]) << place + 1;
        EXPECT_EQ(plugin->output("chordState"), state);
    }

    void expectTap(int tap, float pitch, float level)
    {
        SCOPED_TRACE(tap);
        EXPECT_NEAR(plugin->output(tapSymbol(tap, "PlayedPitch")), pitch, 1e-3f);
        EXPECT_NEAR(plugin->output(tapSymbol(tap, "PlayedLevel")), level, 1e-3f);
    }

    Lv2Host host;
    std::unique_ptr<PluginInstance> plugin;
};

// The taps' defaults: A at 440 Hz (note 69) on every tap, levels 80, 65, 50
// and 0 %.
TEST_F(ReportedOutputs, UntouchedTapsReportTheirPorts)
{
    plugin->run(256);
    expectChord({}, 0.0f);
    // The very numbers of the ports, as a host shows them.
    const float levels[] = {80.0f, 65.0f, 50.0f, 0.0f};
    for (int tap = 1; tap <= 4; ++tap) {
        EXPECT_EQ(plugin->output(tapSymbol(tap, "PlayedPitch")), 69.0f) << tap;
        EXPECT_EQ(plugin->output(tapSymbol(tap, "PlayedLevel")), levels[tap - 1]) << tap;
    }
}

// C E G held: the notes show, in the order pressed, before any is released,
// and the taps keep their tuning. Released, the first three taps glide to
// the notes and their velocities' levels, the unreached fourth falls
// silent, and the notes stay shown as applied until controller 120.
TEST_F(ReportedOutputs, ChordShowsWhileHeldAndRetunesTheTapsWhenReleased)
{
    plugin->addMidi(0, 0x90, 60, 100);
    plugin->addMidi(10, 0x90, 64, 80);
    plugin->addMidi(20, 0x90, 67, 127);
    plugin->run(512, 128);
    expectChord({60, 64, 67}, 1.0f);
    expectTap(1, 69.0f, 80.0f);

    plugin->addMidi(0, 0x80, 64, 0);
    plugin->run(64);
    expectChord({60, 64, 67}, 2.0f);
    // Tap 2 is on its way from 69 down to 64.
    const float gliding = plugin->output("t2PlayedPitch");
    EXPECT_LT(gliding, 69.0f);
    EXPECT_GT(gliding, 64.5f);

    plugin->addMidi(0, 0x80, 60, 0);
    plugin->addMidi(5, 0x90, 67, 0); // a note-on at velocity 0 releases too
    plugin->run(settle, 512);
    expectChord({60, 64, 67}, 2.0f);
    expectTap(1, 60.0f, velocityLevel(100));
    expectTap(2, 64.0f, velocityLevel(80));
    expectTap(3, 67.0f, 100.0f);
    expectTap(4, 69.0f, 0.0f);

    // The next chord replaces what is shown.
    plugin->addMidi(0, 0x90, 50, 90);
    plugin->run(64);
    expectChord({50}, 1.0f);

    plugin->addMidi(0, 0xB0, 120, 0);
    plugin->run(64);
    expectChord({}, 0.0f);
}

// Once a note of a chord is released the chord is applied, and a note
// pressed while another is still held joins it as applied: pressed, it
// shows at once, and released, it retunes the tap after the others.
TEST_F(ReportedOutputs, ANotePressedAfterAReleaseJoinsTheAppliedChord)
{
    plugin->addMidi(0, 0x90, 60, 100);
    plugin->addMidi(10, 0x90, 64, 80);
    plugin->run(64);
    expectChord({60, 64}, 1.0f);

    plugin->addMidi(0, 0x80, 60, 0);
    plugin->run(64);
    expectChord({60, 64}, 2.0f);

    plugin->addMidi(0, 0x90, 67, 127);
    plugin->run(64);
    expectChord({60, 64, 67}, 2.0f);

    plugin->addMidi(0, 0x80, 64, 0);
    plugin->addMidi(5, 0x80, 67, 0);
    plugin->run(settle, 512);
    expectChord({60, 64, 67}, 2.0f);
    expectTap(1, 60.0f, velocityLevel(100));
    expectTap(2, 64.0f, velocityLevel(80));
    expectTap(3, 67.0f, 100.0f);
}

// Notes below the taps' lowest octave are folded up into it, and the
// reported pitch says so; the chord outputs show the notes as played.
TEST_F(ReportedOutputs, FoldedNotesReportThePitchTheTapPlays)
{
    plugin->addMidi(0, 0x91, 5, 64);
    plugin->addMidi(1, 0x91, 14, 64);
    plugin->addMidi(2, 0x81, 5, 0);
    plugin->addMidi(3, 0x81, 14, 0);
    plugin->run(settle, 1024);
    expectChord({5, 14}, 2.0f);
    expectTap(1, 29.0f, velocityLevel(64));
    expectTap(2, 26.0f, velocityLevel(64));
}

// Port moves are reported the same way as chords: Note and Octave give the
// pitch, Level the level, after their glides.
TEST_F(ReportedOutputs, PortMovesAreReportedAfterTheirGlides)
{
    struct Move {
        int tap;
        float note;
        float octave;
        float level;
        float pitch;
    };
    const Move moves[] = {
        {1, 0.0f, 4.0f, 30.0f, 72.0f}, {2, 11.0f, 0.0f, 100.0f, 35.0f}, {4, 9.0f, 8.0f, 5.0f, 129.0f}};
    for (const Move& move : moves) {
        plugin->control(tapSymbol(move.tap, "Note")) = move.note;
        plugin->control(tapSymbol(move.tap, "Octave")) = move.octave;
        plugin->control(tapSymbol(move.tap, "Level")) = move.level;
    }
    plugin->run(64);
    EXPECT_NE(plugin->output("t1PlayedPitch"), 72.0f) << "the pitch glides, it does not jump";
    plugin->run(settle, 256);
    for (const Move& move : moves)
        expectTap(move.tap, move.pitch, move.level);
}

// A chord's level and pitch hold until a port moves again.
TEST_F(ReportedOutputs, PortMovedAfterAChordIsReportedAgain)
{
    plugin->addMidi(0, 0x90, 62, 127);
    plugin->addMidi(1, 0x80, 62, 0);
    plugin->run(settle, 512);
    expectTap(1, 62.0f, 100.0f);
    plugin->control("t1Level") = 40.0f;
    plugin->run(settle, 512);
    expectTap(1, 62.0f, 40.0f);
}

struct MeterCase {
    const char* name;
    float amplitude;
    float expectedDb;
};

// One tap alone, with no module and no feedback, and the mix at dry only:
// the tap's echo is the input delayed, each output the input itself. A
// 1 kHz sine at 48 kHz has a sample on every crest, so the peak is the
// amplitude; the tolerance covers only the float arithmetic.
class MeterReadings : public ReportedOutputs, public ::testing::WithParamInterface<MeterCase> {};

TEST_P(MeterReadings, SineReadsItsPeakAndSilentTapsReadTheFloor)
{
    const MeterCase& c = GetParam();
    plugin->control("feedback") = 0.0f;
    plugin->control("mix") = 0.0f;
    plugin->control("t1Level") = 100.0f;
    plugin->control("t1Mix") = 100.0f;
    for (int tap = 2; tap <= 4; ++tap)
        plugin->control(tapSymbol(tap, "Level")) = 0.0f;
    plugin->run(settle, 512);

    const std::size_t frames = 2 * 48000;
    for (std::size_t i = 0; i < frames; ++i)
        plugin->input.push_back(c.amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / rate)));
    plugin->run(frames, 512);
    EXPECT_NEAR(plugin->output("t1Meter"), c.expectedDb, 0.01f);
    EXPECT_NEAR(plugin->output("meterLeft"), c.expectedDb, 0.01f);
    EXPECT_NEAR(plugin->output("meterRight"), c.expectedDb, 0.01f);
    for (int tap = 2; tap <= 4; ++tap)
        EXPECT_EQ(plugin->output(tapSymbol(tap, "Meter")), -90.0f) << tap;

    // Each run reports its own peak: silence after the signal reads the
    // floor on the outputs once the line has passed the last echo.
    plugin->run(settle, 512);
    plugin->run(512);
    EXPECT_EQ(plugin->output("meterLeft"), -90.0f);
    EXPECT_EQ(plugin->output("t1Meter"), -90.0f);
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, MeterReadings,
                         ::testing::Values(MeterCase{"FullScale", 1.0f, 0.0f}, MeterCase{"Half", 0.5f, -6.0206f},
                                           MeterCase{"Minus40", 0.01f, -40.0f},
                                           MeterCase{"BelowTheFloor", 1e-5f, -90.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// A long silence reads the floor everywhere, on a plug-in that has played
// nothing.
TEST_F(ReportedOutputs, SilenceReadsTheFloor)
{
    plugin->run(4096, 256);
    for (const char* meter : {"t1Meter", "t2Meter", "t3Meter", "t4Meter", "meterLeft", "meterRight"})
        EXPECT_EQ(plugin->output(meter), -90.0f) << meter;
}

} // namespace
} // namespace tessavane

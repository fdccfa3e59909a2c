// A project moves between hosts, and so between builds: the state the CLAP
// build saves loads into the VST3 build and plays the same, and back.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "clap/clap_host.h"
#include "params/control_table.h"
#include "support/door_scenarios.h"
#include "vst3/vst3_host.h"

namespace tessavane {
namespace {

constexpr const char* clapPluginId = "org.harlomind.velmoraset.tessavane";
constexpr std::uint32_t bypassId = 41;

void playChord(ClapInstance& clap, Vst3Instance& vst3)
{
    ASSERT_TRUE(clap.activate(48000.0));
    ASSERT_TRUE(vst3.activate(48000.0));
    clap.input = vst3.input = testSignal(48000);
    clap.addNote(100, CLAP_EVENT_NOTE_ON, 0, 62, 0.5);
    clap.addNote(9000, CLAP_EVENT_NOTE_OFF, 0, 62, 0.0);
    vst3.addNote(100, true, 0, 62, 0.5f);
    vst3.addNote(9000, false, 0, 62, 0.0f);
    clap.run(48000, 300);
    vst3.run(48000, 300);
    expectSameBits(vst3.left, clap.left, "left");
    expectSameBits(vst3.right, clap.right, "right");
}

TEST(StateBetweenBuilds, TheClapBuildsStateLoadsIntoTheVst3BuildAndPlaysTheSame)
{
    ClapLibrary clapLibrary;
    ClapInstance clap(clapLibrary, clapPluginId);
    ASSERT_TRUE(clap.valid());
    for (const auto& [symbol, value] : stateSettings)
        clap.addParameter(0, portOfSymbol(symbol), value);
    clap.flush();
    const std::optional<std::vector<std::uint8_t>> state = clap.save(4096);
    ASSERT_TRUE(state);

    Vst3Library vst3Library;
    Vst3Instance vst3(vst3Library);
    ASSERT_TRUE(vst3.valid());
    ASSERT_TRUE(vst3.load(*state, 7));
    // To the float each parameter is held in: the controller answers in
    // VST3's normalised values.
    for (std::size_t row = 0; row < controlCount; ++row)
        EXPECT_EQ(static_cast<float>(vst3.plain(ControlTable[row].port)),
                  static_cast<float>(clap.value(ControlTable[row].port).value_or(-1.0)))
            << row;
    EXPECT_EQ(vst3.save(4096), state) << "the same record, written back";
    playChord(clap, vst3);
}

TEST(StateBetweenBuilds, TheVst3BuildsStateLoadsIntoTheClapBuildBypassAndAll)
{
    Vst3Library vst3Library;
    Vst3Instance vst3(vst3Library);
    ASSERT_TRUE(vst3.valid());
    for (const auto& [symbol, value] : stateSettings)
        vst3.addPlain(0, portOfSymbol(symbol), value);
    vst3.addPoint(0, bypassId, 1.0);
    vst3.flush();
    const std::optional<std::vector<std::uint8_t>> state = vst3.save(4096);
    ASSERT_TRUE(state);

    ClapLibrary clapLibrary;
    ClapInstance clap(clapLibrary, clapPluginId);
    ASSERT_TRUE(clap.valid());
    ASSERT_TRUE(clap.load(*state, 5));
    for (const auto& [symbol, value] : stateSettings)
        EXPECT_EQ(clap.value(portOfSymbol(symbol)), std::optional<double>(value)) << symbol;
    EXPECT_EQ(clap.value(bypassId), std::optional<double>(1.0));
    ASSERT_TRUE(vst3.load(*state, 4096)); // the controller's side too
    playChord(clap, vst3);
}

} // namespace
} // namespace tessavane

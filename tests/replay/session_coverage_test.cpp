// The replay's sessions hold what hosts send: each kind of thing below turns
// up somewhere in the 2000 sessions CI plays, for every control where it
// concerns one, and the sessions a CLAP host can say include the ones that
// follow the host's tempo.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "params/control_table.h"
#include "replay/clap_player.h"
#include "replay/session.h"

namespace tessavane::replay {
namespace {

constexpr std::uint64_t sessionCount = 2000;

enum class OddValue { NotANumber, PlusInfinity, MinusInfinity, BelowRange, AboveRange, Denormal, Unconnected, Count };

struct Coverage {
    std::map<std::string, std::uint64_t> seen;
    std::array<std::array<std::uint64_t, static_cast<std::size_t>(OddValue::Count)>, controlCount> controls{};

    void count(const std::string& what) { ++seen[what]; }
    std::uint64_t of(const std::string& what) const
    {
        const auto found = seen.find(what);
        return found == seen.end() ? 0 : found->second;
    }
};

void countControls(Coverage& coverage, const PortState& ports)
{
    for (std::size_t row = 0; row < controlCount; ++row) {
        const float value = ports.controls[row];
        auto& counts = coverage.controls[row];
        const auto mark = [&](OddValue odd) { ++counts[static_cast<std::size_t>(odd)]; };
        if ((ports.unconnected & controlBit(row)) != 0)
            mark(OddValue::Unconnected);
        if (std::isnan(value))
            mark(OddValue::NotANumber);
        else if (value == INFINITY)
            mark(OddValue::PlusInfinity);
        else if (value == -INFINITY)
            mark(OddValue::MinusInfinity);
        else if (std::fpclassify(value) == FP_SUBNORMAL)
            mark(OddValue::Denormal);
        else if (value < ControlTable[row].minimum)
            mark(OddValue::BelowRange);
        else if (value > ControlTable[row].maximum)
            mark(OddValue::AboveRange);
    }
}

void countEvents(Coverage& coverage, const Step& step)
{
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (const SessionEvent& event : step.events) {
        if (event.frame < 0)
            coverage.count("event before the block");
        if (event.frame >= static_cast<std::int64_t>(step.frames))
            coverage.count("event at or past the block's end");
        if (step.frames > 1 && event.frame == static_cast<std::int64_t>(step.frames) - 1)
            coverage.count("event at the block's last frame");
        if (event.frame < last)
            coverage.count("events out of order");
        if (event.frame == last)
            coverage.count("events at one frame");
        last = event.frame;
        if (event.kind != AtomKind::Midi) {
            coverage.count("another atom type");
            continue;
        }
        coverage.count("MIDI of " + std::to_string(std::min<int>(event.size, 4)) + " bytes");
        if (event.size >= 2 && std::any_of(event.bytes.begin() + 1, event.bytes.begin() + event.size,
                                           [](std::uint8_t byte) { return byte > 127; }))
            coverage.count("data byte above 127");
        const std::uint8_t status = event.bytes[0] & 0xF0;
        if (event.size == 3 && status == 0xB0 && event.bytes[1] >= 16 && event.bytes[1] <= 31)
            coverage.count("tap controller");
        if (event.size == 3 && status == 0xB0 && event.bytes[1] == 120)
            coverage.count("controller 120");
        if (event.size == 3 && status == 0x90 && event.bytes[2] > 0)
            coverage.count("note on");
    }
    if (step.events.size() > 256)
        coverage.count("more events than a door's list holds");
}

Coverage survey()
{
    Coverage coverage;
    for (std::uint64_t index = 0; index < sessionCount; ++index) {
        const Session session = makeSession(index);
        coverage.count(session.rate <= 8000.0     ? "rate 8 kHz"
                       : session.rate >= 192000.0 ? "rate 192 kHz"
                                                  : "rate between");
        if (!clapCannotPlay(session))
            coverage.count(session.hostTempo ? "CLAP with the host's tempo" : "CLAP");
        std::size_t activations = 0;
        std::uint32_t firstBlock = 0;
        float enabled = 1.0f;
        for (const Step& step : session.steps) {
            countControls(coverage, step.ports);
            if (step.kind == StepKind::Activate && ++activations == 2)
                coverage.count("activated again");
            if (step.kind != StepKind::Run)
                continue;
            if (firstBlock == 0)
                firstBlock = step.frames;
            else if (step.frames != firstBlock)
                coverage.count("block size changing");
            coverage.count(step.frames == 0      ? "no frames"
                           : step.frames == 1    ? "one frame"
                           : step.frames == 8192 ? "8192 frames"
                                                 : "frames");
            if (step.inPlace)
                coverage.count("in place");
            if (std::bit_cast<std::uint32_t>(step.ports.enabled) != std::bit_cast<std::uint32_t>(enabled))
                coverage.count("bypass switched");
            enabled = step.ports.enabled;
            for (const auto& [bit, name] :
                 {std::pair{midiUnconnected, "MIDI unconnected"}, std::pair{enabledUnconnected, "switch unconnected"},
                  std::pair{reportsUnconnected, "reports unconnected"},
                  std::pair{audioUnconnected, "audio unconnected"}})
                if ((step.ports.unconnected & bit) != 0)
                    coverage.count(name);
            if (step.transport == Transport::Tempo)
                coverage.count("transport tempo");
            countEvents(coverage, step);
        }
    }
    return coverage;
}

TEST(SessionCoverage, HoldsWhatHostsSend)
{
    const Coverage coverage = survey();
    for (const char* what : {"rate 8 kHz",
                             "rate 192 kHz",
                             "rate between",
                             "CLAP",
                             "CLAP with the host's tempo",
                             "activated again",
                             "block size changing",
                             "no frames",
                             "one frame",
                             "8192 frames",
                             "in place",
                             "bypass switched",
                             "MIDI unconnected",
                             "switch unconnected",
                             "reports unconnected",
                             "audio unconnected",
                             "transport tempo",
                             "event before the block",
                             "event at or past the block's end",
                             "event at the block's last frame",
                             "events out of order",
                             "events at one frame",
                             "another atom type",
                             "MIDI of 0 bytes",
                             "MIDI of 1 bytes",
                             "MIDI of 2 bytes",
                             "MIDI of 3 bytes",
                             "MIDI of 4 bytes",
                             "data byte above 127",
                             "tap controller",
                             "controller 120",
                             "note on",
                             "more events than a door's list holds"})
        EXPECT_GT(coverage.of(what), 0u) << what;
}

TEST(SessionCoverage, GivesEveryControlOddValues)
{
    const Coverage coverage = survey();
    constexpr std::array<const char*, static_cast<std::size_t>(OddValue::Count)> names{
        "NaN", "+inf", "-inf", "below its range", "above its range", "a denormal", "unconnected"};
    for (std::size_t row = 0; row < controlCount; ++row)
        for (std::size_t odd = 0; odd < names.size(); ++odd)
            EXPECT_GT(coverage.controls[row][odd], 0u) << ControlTable[row].symbol << " never " << names[odd];
}

TEST(SessionCoverage, SameSessionFromSameNumber)
{
    const Session a = makeSession(1234);
    const Session b = makeSession(1234);
    ASSERT_EQ(a.steps.size(), b.steps.size());
    EXPECT_EQ(a.rate, b.rate);
    for (std::size_t step = 0; step < a.steps.size(); ++step) {
        EXPECT_EQ(a.steps[step].frames, b.steps[step].frames);
        EXPECT_EQ(a.steps[step].events.size(), b.steps[step].events.size());
    }
}

} // namespace
} // namespace tessavane::replay

// What the processor says of the sound still to come, against the sound:
// after the tail it gives, and once it says it rests, silence in gives
// nothing audible out; the tail is endless only where the engine can ring
// for ever.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "processor/processor.h"
#include "support/noise.h"
#include "words/control_values.h"

namespace tessavane {
namespace {

constexpr double rate = 48000.0;
constexpr std::uint32_t block = 4096;
// 120 dB under full scale.
constexpr float inaudible = 1e-6f;

struct Case {
    const char* name;
    std::vector<std::pair<std::string_view, float>> settings;
};

std::vector<std::pair<std::string_view, float>> allTaps(float module, float amount, float octave)
{
    std::vector<std::pair<std::string_view, float>> settings;
    for (const std::string_view tap : {"t1", "t2", "t3", "t4"}) {
        static std::vector<std::string> names;
        for (const char* control : {"Module", "Amount", "Octave", "Level"})
            names.push_back(std::string(tap) + control);
        const std::size_t first = names.size() - 4;
        settings.insert(settings.end(), {{names[first], module},
                                         {names[first + 1], amount},
                                         {names[first + 2], octave},
                                         {names[first + 3], 100.0f}});
    }
    return settings;
}

std::unique_ptr<Processor> prepared(const std::vector<std::pair<std::string_view, float>>& settings)
{
    std::unique_ptr<Processor> processor = buildInstance<Processor>();
    EXPECT_TRUE(processor && processor->prepare(rate));
    ControlValues values = defaultControlValues();
    for (const auto& [symbol, value] : settings)
        for (std::size_t row = 0; row < controlCount; ++row)
            if (symbol == ControlTable[row].symbol)
                values[row] = value;
    processor->watchRest();
    processor->activate(values, true);
    return processor;
}

// The loudest output of `frames` frames of silence.
float playSilence(Processor& processor, std::uint64_t frames)
{
    std::vector<float> silence(block, 0.0f);
    std::vector<float> left(block);
    std::vector<float> right(block);
    float loudest = 0.0f;
    const FlushToZeroScope engineMode;
    while (frames > 0) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, block));
        processor.process({silence.data(), left.data(), right.data(), count}, {});
        for (std::uint32_t k = 0; k < count; ++k)
            loudest = std::max({loudest, std::fabs(left[k]), std::fabs(right[k])});
        frames -= count;
    }
    return loudest;
}

void playBurst(Processor& processor)
{
    std::vector<float> burst = noise(24000, 7, 0.9f);
    std::vector<float> left(burst.size());
    std::vector<float> right(burst.size());
    const FlushToZeroScope engineMode;
    processor.process({burst.data(), left.data(), right.data(), static_cast<std::uint32_t>(burst.size())}, {});
}

const Case finiteCases[] = {
    {"defaults", {}},
    {"feedback at 97 % on the longest note", {{"feedback", 97.0f}, {"fbTime", 22.0f}, {"tempo", 300.0f}}},
    {"four combs at 100 % on the lowest octave", allTaps(3.0f, 100.0f, 0.0f)},
    {"four odd combs at 100 % on the highest octave", allTaps(4.0f, 100.0f, 8.0f)},
    {"four ladders at 97 % on the lowest octave", allTaps(1.0f, 97.0f, 0.0f)},
    {"four ring modulators with feedback",
     [] {
         auto settings = allTaps(2.0f, 100.0f, 4.0f);
         settings.emplace_back("feedback", 80.0f);
         return settings;
     }()},
    {"combs, ladders and feedback",
     {{"t1Module", 3.0f},
      {"t1Amount", 90.0f},
      {"t2Module", 1.0f},
      {"t2Amount", 90.0f},
      {"t3Module", 4.0f},
      {"t3Amount", 80.0f},
      {"feedback", 90.0f}}},
};

TEST(Tail, NothingSoundsAfterTheTailAfterABurst)
{
    for (const Case& c : finiteCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Processor> processor = prepared(c.settings);
        playBurst(*processor);
        const std::uint64_t tail = processor->tailFrames();
        ASSERT_NE(tail, endlessTail);
        const float during = playSilence(*processor, std::min<std::uint64_t>(tail, 24000));
        EXPECT_GT(during, 1e-4f) << "the burst echoes";
        if (tail > 24000)
            playSilence(*processor, tail - 24000);
        EXPECT_LT(playSilence(*processor, 96000), restLevel) << "after a tail of " << tail;
    }
}

TEST(Tail, IsEndlessWhileTheFeedbackOrALadderCanRingForEver)
{
    const Case endless[] = {
        {"feedback at 100 %", {{"feedback", 100.0f}}},
        {"a ladder at 100 %", {{"t2Module", 1.0f}, {"t2Amount", 100.0f}}},
    };
    for (const Case& c : endless) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Processor> processor = prepared(c.settings);
        playBurst(*processor);
        EXPECT_EQ(processor->tailFrames(), endlessTail);
    }
    // A ladder at 100 % on a silent tap is not played.
    std::unique_ptr<Processor> processor = prepared({{"t4Module", 1.0f}, {"t4Amount", 100.0f}, {"t4Level", 0.0f}});
    EXPECT_NE(processor->tailFrames(), endlessTail);
}

TEST(Rest, OnceAtRestSilenceGivesNothingOut)
{
    for (const Case& c : finiteCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Processor> processor = prepared(c.settings);
        playBurst(*processor);
        EXPECT_FALSE(processor->atRest());
        // Rest comes at the latest a second after the tail: by then the
        // line and the modules hold only what is below rest, and every
        // glide has settled.
        const std::uint64_t tail = processor->tailFrames();
        std::uint64_t played = 0;
        while (!processor->atRest() && played < tail + 48000) {
            playSilence(*processor, block);
            played += block;
        }
        ASSERT_TRUE(processor->atRest()) << "not at rest " << played << " frames on, with a tail of " << tail;
        // At rest the line and the modules hold near-silence, which four
        // taps and their gains may raise a little: far below hearing still.
        EXPECT_LT(playSilence(*processor, 96000), inaudible);
        EXPECT_TRUE(processor->atRest());
    }
}

} // namespace
} // namespace tessavane

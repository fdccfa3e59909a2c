#include "engine/smoothed_value.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tessavane {
namespace {

SmoothedValue smootherAt(float current, float target)
{
    SmoothedValue s;
    s.retime(48000.0f);
    s.current = current;
    s.target = target;
    return s;
}

TEST(SmoothedValueRetime, TwentyMillisecondsAt48kHz)
{
    SmoothedValue s;
    s.retime(48000.0f);
    EXPECT_EQ(s.sampleRate, 48000.0f);
    EXPECT_EQ(s.coefficient, 0.99895889f);
}

TEST(SmoothedValueRetime, CoefficientFollowsTheRate)
{
    // The control-rate smoothers run at a sixteenth of the audio rate.
    for (float rate : {3000.0f, 2756.25f, 44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        SmoothedValue s;
        s.retime(rate);
        EXPECT_EQ(s.sampleRate, rate);
        EXPECT_EQ(s.coefficient, std::exp(-999.99994f / (20.0f * rate)));
    }
}

TEST(SmoothedValueRetime, ZeroTimeGivesAnImmediateStep)
{
    SmoothedValue s;
    s.timeMs = 0.0f;
    s.retime(48000.0f);
    EXPECT_EQ(s.coefficient, 0.0f);
    s.current = 0.25f;
    s.target = 0.75f;
    s.step();
    EXPECT_EQ(s.current, 0.75f);
}

TEST(SmoothedValueStep, IsOneFusedMultiplyAdd)
{
    // Walk many starting points; the step must be the fused form for all of
    // them, and enough of them round differently when unfused that a
    // two-rounding implementation cannot pass.
    int unfusedWouldDiffer = 0;
    for (int i = 1; i <= 1000; ++i) {
        const float current = 0.001f * static_cast<float>(i) + 0.1234567f;
        const float target = 0.9f;
        SmoothedValue s = smootherAt(current, target);
        const float d = current - target;
        const float expected = std::fma(d, s.coefficient, target);
        unfusedWouldDiffer += expected != target + d * s.coefficient;
        s.step();
        ASSERT_EQ(s.current, expected) << current;
    }
    EXPECT_GT(unfusedWouldDiffer, 0);
}

struct SnapCase {
    const char* why;
    float current;
    float target;
    float expected;
};

TEST(SmoothedValueStep, SnapsOntoTheTarget)
{
    const SnapCase cases[] = {
        // |d| < 1e-7 although the step would still move the value.
        {"tiny distance", 9e-8f, 0.0f, 0.0f},
        // One unit in the last place above 1000: the step cannot move it.
        {"no progress", std::nextafter(1000.0f, 2000.0f), 1000.0f, 1000.0f},
        {"already there", 0.5f, 0.5f, 0.5f},
        // Neither rule applies: an ordinary step.
        {"ordinary", 1e-6f, 0.0f, 1e-6f * 0.99895889f},
    };
    for (const SnapCase& c : cases) {
        SCOPED_TRACE(c.why);
        SmoothedValue s = smootherAt(c.current, c.target);
        s.step();
        EXPECT_EQ(s.current, c.expected);
    }
}

TEST(SmoothedValueStep, ReachesTheTargetExactly)
{
    SmoothedValue s = smootherAt(0.0f, 0.8f);
    int steps = 0;
    while (s.current != s.target && steps < 100000) {
        const float before = s.current;
        s.step();
        ASSERT_GT(s.current, before);
        ++steps;
    }
    EXPECT_EQ(s.current, 0.8f);
    // Some ten time constants of 960 samples: the approach stops once a step
    // can no longer move the value, and snaps.
    EXPECT_GT(steps, 5000);
    EXPECT_LT(steps, 20000);
}

TEST(SmoothedValueJump, SetsCurrentToTarget)
{
    SmoothedValue s = smootherAt(0.1f, 0.7f);
    s.jump();
    EXPECT_EQ(s.current, 0.7f);
}

} // namespace
} // namespace tessavane

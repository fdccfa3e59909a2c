#include "modules/soft_clip.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tessavane {
namespace {

TEST(SoftClip, PassesSignalsUpToHalfScaleBitForBit)
{
    for (float v : {0.0f, 0.25f, -0.4999f, 0.5f, -0.5f})
        EXPECT_EQ(softClip(v), v) << v;
    EXPECT_TRUE(std::signbit(softClip(-0.0f)));
}

TEST(SoftClip, ReferenceValues)
{
    EXPECT_FLOAT_EQ(softClip(1.0f), 0.5f * (1.0f + std::tanh(1.0f)));
    EXPECT_FLOAT_EQ(softClip(-2.0f), -0.5f * (1.0f + std::tanh(3.0f)));
    EXPECT_EQ(softClip(10.0f), 1.0f);
    EXPECT_EQ(softClip(-10.0f), -1.0f);
}

// 0.5 (1 + tanh 2(m - 0.5)) is the logistic curve 1 / (1 + e^(2 - 4m)): the
// references below are that curve in double precision, which the single
// precision clipper meets to within its last bits (tanh to about an ulp, and
// one rounding of 1 + tanh).
double kneeReference(double magnitude)
{
    return 1.0 / (1.0 + std::exp(2.0 - 4.0 * magnitude));
}
constexpr double kneeTolerance = 2.5e-7;

struct KneePoint {
    float in;
    double out;
};

TEST(SoftClip, KneeMeetsTheCurveAtReferencePoints)
{
    // Worked out once in double precision from 0.5 (1 + tanh 2(m - 0.5)).
    const KneePoint points[] = {
        {0.5078125f, 0.5078118642792044}, {0.5625f, 0.5621765008857981}, {0.625f, 0.6224593312018546},
        {0.75f, 0.7310585786300049},      {0.875f, 0.8175744761936437},  {1.0f, 0.8807970779778823},
    };
    for (const KneePoint& p : points) {
        EXPECT_NEAR(softClip(p.in), p.out, kneeTolerance) << p.in;
        EXPECT_NEAR(softClip(-p.in), -p.out, kneeTolerance) << p.in;
        EXPECT_NEAR(kneeReference(p.in), p.out, 1e-15) << p.in;
    }
}

// Every step of a fine sweep over the knee, from just above half scale to
// full scale, where a knee starting anywhere but 0.5 would show: bit for bit
// against the formula in single precision, as the clipper is to compute it,
// and against the double-precision curve.
TEST(SoftClip, KneeFollowsTheTanhCurveFromHalfScaleToFullScale)
{
    constexpr int steps = 4096;
    for (int i = 1; i <= steps; ++i) {
        const float m = 0.5f + 0.5f * static_cast<float>(i) / steps;
        const float expected = 0.5f * (1.0f + std::tanh(2.0f * (m - 0.5f)));
        ASSERT_EQ(softClip(m), expected) << m;
        ASSERT_EQ(softClip(-m), -expected) << m;
        ASSERT_NEAR(softClip(m), kneeReference(m), kneeTolerance) << m;
    }
}

TEST(SoftClip, KneeIsContinuousWithSlopeOneAndCurveStaysWithinUnity)
{
    const float e = 1e-3f;
    EXPECT_NEAR(softClip(0.5f + e) - 0.5f, e, 1e-6f);
    EXPECT_NEAR(softClip(-0.5f - e) + 0.5f, -e, 1e-6f);

    float previous = softClip(0.5f);
    for (float v = 0.51f; v < 20.0f; v += 0.01f) {
        const float y = softClip(v);
        ASSERT_GE(y, previous) << v;
        ASSERT_LE(y, 1.0f) << v;
        ASSERT_EQ(softClip(-v), -y) << v;
        previous = y;
    }
}

} // namespace
} // namespace tessavane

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

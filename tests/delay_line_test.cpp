#include "engine/delay_line.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tessavane {
namespace {

// A line driven the way the block processor drives it (read, then push, then
// advance the fades), remembering everything written so a read can be
// checked against the sample it should return.
struct DrivenLine {
    std::unique_ptr<DelayLine> line;
    std::vector<float> written;
    std::uint32_t noise = 12345;

    explicit DrivenLine(float rate) : line(std::make_unique<DelayLine>(rate)) { line->retime(rate); }

    // Distinct non-zero values, so every delay reads something recognisable.
    float nextValue()
    {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float>(noise >> 8) * (1.0f / 16777216.0f) + 0.25f;
    }

    void write(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            pushOne();
    }

    void pushOne()
    {
        const float v = nextValue();
        written.push_back(v);
        line->push(v);
    }

    // One frame: the head's output, then the write and the fade step.
    float frame(std::size_t head)
    {
        const float out = line->readHead(head);
        pushOne();
        line->advanceFades();
        return out;
    }

    float valueAt(std::uint64_t delay) const { return written[written.size() - delay]; }
};

// One frame, checking that head 0 read the sample `delay` frames back. The
// expected sample is taken first, before the frame writes its own: as two
// arguments of one comparison the order would be up to the compiler.
void expectFrameReads(DrivenLine& d, std::uint64_t delay)
{
    const float expected = d.valueAt(delay);
    EXPECT_EQ(d.frame(0), expected) << "delay " << delay;
}

// Every head as a new line starts it: one sample back, not fading.
void expectHeadsAtRest(const DelayLine& line)
{
    for (const DelayHead& h : line.heads) {
        EXPECT_EQ(h.length, 1u);
        EXPECT_EQ(h.previousLength, 1u);
        EXPECT_EQ(h.pendingLength, 1u);
        EXPECT_EQ(h.fadeCounter, 0u);
        EXPECT_EQ(h.fadeGain, 0.0f);
        EXPECT_FALSE(h.fading);
    }
}

struct CreationCase {
    float rate;
    std::uint64_t maxLength;
    std::uint64_t retimedFade;
};

TEST(DelayLineCreation, SizesFollowTheRate)
{
    const CreationCase cases[] = {
        {48000.0f, 24 * 48000, 1440},
        {96000.0f, 24 * 96000, 2880},
        {44100.0f, 24 * 44100, 1323},
        // 24 * 0.02 + 0.5 truncates to 0: the line still holds one sample.
        {0.02f, 1, 1},
    };
    for (const CreationCase& c : cases) {
        SCOPED_TRACE(c.rate);
        DelayLine line(c.rate);
        EXPECT_EQ(line.maxLength, c.maxLength);
        EXPECT_EQ(line.buffer.size(), c.maxLength + 1);
        EXPECT_EQ(line.writeIndex, 0u);
        EXPECT_EQ(line.filled, c.maxLength + 1);
        EXPECT_EQ(line.fadeLength, 1440u);
        EXPECT_EQ(line.fadeStep, 1.0f / 1440.0f);
        expectHeadsAtRest(line);
        for (float sample : line.buffer)
            ASSERT_EQ(sample, 0.0f);

        line.retime(c.rate);
        EXPECT_EQ(line.fadeLength, c.retimedFade);
        EXPECT_EQ(line.fadeStep, 1.0f / static_cast<float>(c.retimedFade));
    }
}

TEST(DelayLineCreation, TinyLineReadsOneSampleBack)
{
    DrivenLine d(0.02f);
    ASSERT_EQ(d.line->buffer.size(), 2u);
    for (int i = 0; i < 5; ++i) {
        d.pushOne();
        for (std::size_t head = 0; head < headCount; ++head)
            EXPECT_EQ(d.line->readHead(head), d.written.back());
    }
}

class DelayHeadFade : public ::testing::Test {
protected:
    DrivenLine d{48000.0f};
    DelayHead& head = d.line->heads[0];

    void SetUp() override
    {
        ASSERT_EQ(d.line->fadeLength, 1440u);
        d.write(4000);
    }
};

TEST_F(DelayHeadFade, RequestingTheCurrentLengthStartsNothing)
{
    d.line->setLengthNow(0, 500);
    d.line->requestLength(0, 500);
    EXPECT_FALSE(head.fading);
    EXPECT_EQ(head.length, 500u);
    EXPECT_EQ(head.pendingLength, 500u);
    expectFrameReads(d, 500);
}

TEST_F(DelayHeadFade, MovedHeadCrossfadesLinearlyOverFadeLength)
{
    constexpr std::uint64_t from = 100;
    constexpr std::uint64_t to = 1000;
    d.line->setLengthNow(0, from);
    d.line->requestLength(0, to);
    EXPECT_TRUE(head.fading);
    EXPECT_EQ(head.previousLength, from);
    EXPECT_EQ(head.length, to);
    EXPECT_EQ(head.pendingLength, to);

    bool fusedDiffersFromSeparate = false;
    for (std::uint64_t k = 0; k < 1440; ++k) {
        SCOPED_TRACE(k);
        const float old = d.valueAt(from);
        const float fresh = d.valueAt(to);
        const float gain = static_cast<float>(k) * d.line->fadeStep;
        EXPECT_EQ(head.fadeGain, gain);
        const float expected = std::fma(gain, fresh - old, old);
        fusedDiffersFromSeparate |= expected != old + gain * (fresh - old);
        const float out = d.frame(0);
        ASSERT_EQ(out, expected);
        if (k == 0) {
            EXPECT_EQ(out, old);
        }
        EXPECT_EQ(head.fading, k + 1 < 1440);
    }
    // The comparison above can tell a fused step from two rounded ones.
    EXPECT_TRUE(fusedDiffersFromSeparate);
    for (int i = 0; i < 3; ++i)
        expectFrameReads(d, to);
}

TEST_F(DelayHeadFade, OnlyTheLastRequestDuringAFadeSurvives)
{
    d.line->setLengthNow(0, 100);
    d.line->requestLength(0, 200);
    for (int i = 0; i < 10; ++i)
        d.frame(0);
    const DelayHead before = head;
    for (std::uint64_t request : {300u, 400u, 700u})
        d.line->requestLength(0, request);
    EXPECT_TRUE(head.fading);
    EXPECT_EQ(head.length, 200u);
    EXPECT_EQ(head.previousLength, 100u);
    EXPECT_EQ(head.pendingLength, 700u);
    EXPECT_EQ(head.fadeCounter, before.fadeCounter);
    EXPECT_EQ(head.fadeGain, before.fadeGain);

    for (int i = 10; i < 1440; ++i)
        d.frame(0);
    // The queued fade starts from the length that was faded in, with the
    // old position alone on its first sample.
    EXPECT_TRUE(head.fading);
    EXPECT_EQ(head.previousLength, 200u);
    EXPECT_EQ(head.length, 700u);
    EXPECT_EQ(head.fadeCounter, 0u);
    expectFrameReads(d, 200);
    for (int i = 1; i < 1440; ++i)
        d.frame(0);
    EXPECT_FALSE(head.fading);
    expectFrameReads(d, 700);
}

TEST_F(DelayHeadFade, RequestForTheFadedOutLengthFadesBackAfterwards)
{
    d.line->setLengthNow(0, 100);
    d.line->requestLength(0, 1000);
    d.line->requestLength(0, 100);
    EXPECT_EQ(head.length, 1000u);
    EXPECT_EQ(head.pendingLength, 100u);
    for (int i = 0; i < 1440; ++i)
        d.frame(0);
    EXPECT_TRUE(head.fading);
    EXPECT_EQ(head.previousLength, 1000u);
    EXPECT_EQ(head.length, 100u);
    expectFrameReads(d, 1000);
    for (int i = 1; i < 1440; ++i)
        d.frame(0);
    EXPECT_FALSE(head.fading);
    expectFrameReads(d, 100);
}

TEST_F(DelayHeadFade, ClearSilencesEveryHeadAtOnce)
{
    const std::uint64_t lengths[headCount] = {1, 10, 500, 3000, 3999};
    for (std::size_t h = 0; h < headCount; ++h)
        d.line->setLengthNow(h, lengths[h]);
    d.line->requestLength(2, 800);
    d.line->requestLength(2, 900);
    d.line->clear();

    EXPECT_EQ(d.line->writeIndex, 0u);
    EXPECT_EQ(d.line->filled, d.line->buffer.size());
    EXPECT_FALSE(d.line->heads[2].fading);
    EXPECT_EQ(d.line->heads[2].length, 900u);
    EXPECT_EQ(d.line->heads[2].pendingLength, 900u);
    for (std::size_t h = 0; h < headCount; ++h)
        EXPECT_EQ(d.line->readHead(h), 0.0f);
}

// Clearing rewrites only what was written since the buffer was last all
// zeros, so it must still leave every sample zero however the writes went:
// none, part of the buffer, up to the end exactly, and round it, each sample
// by sample and in stretches, and again after an earlier clear.
struct ClearCase {
    const char* name;
    std::vector<std::uint64_t> writes; // lengths of the writes, in order
    bool stretches;                    // pushStretch (else push, sample by sample)
    bool clearBetween;                 // clear once after the first write
};

TEST(DelayLineClear, LeavesEverySampleZeroHoweverTheWritesWent)
{
    const std::uint64_t size = DelayLine(100.0f).buffer.size(); // 2401
    const ClearCase cases[] = {
        {"nothing written", {}, false, false},
        {"part, by sample", {700}, false, false},
        {"part, in stretches", {256, 256, 100}, true, false},
        {"to the end exactly, by sample", {size}, false, false},
        {"to the end exactly, in stretches", {size - 1, 1}, true, false},
        {"round, by sample", {size + 37}, false, false},
        {"round, in stretches", {2000, 256, 256}, true, false},
        {"round, then part after a clear", {size + 5, 300}, false, true},
        {"part after a clear of a round", {2000, 256, 256, 40}, true, true},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        DrivenLine d(100.0f);
        for (std::size_t w = 0; w < c.writes.size(); ++w) {
            std::vector<float> samples(c.writes[w]);
            for (float& x : samples)
                x = d.nextValue();
            if (c.stretches) {
                for (std::uint64_t at = 0; at < samples.size(); at += maxStretchFrames) {
                    const std::uint64_t frames = std::min<std::uint64_t>(maxStretchFrames, samples.size() - at);
                    d.line->pushStretch(samples.data() + at, frames);
                }
            } else {
                for (const float x : samples)
                    d.line->push(x);
            }
            if (c.clearBetween && w == 0)
                d.line->clear();
        }
        d.line->clear();
        EXPECT_EQ(d.line->writeIndex, 0u);
        EXPECT_FALSE(d.line->wrapped);
        for (std::uint64_t i = 0; i < d.line->buffer.size(); ++i)
            ASSERT_EQ(d.line->buffer[i], 0.0f) << i;
        d.line->setLengthNow(0, d.line->maxLength);
        EXPECT_EQ(d.line->readHead(0), 0.0f);
    }
}

// Every field a new line for the rate would start with, and silence.
void expectLikeNew(const DelayLine& line, float rate)
{
    const DelayLine fresh(rate);
    EXPECT_EQ(line.maxLength, fresh.maxLength);
    EXPECT_EQ(line.buffer.size(), fresh.buffer.size());
    EXPECT_EQ(line.writeIndex, 0u);
    EXPECT_FALSE(line.wrapped);
    EXPECT_EQ(line.filled, fresh.filled);
    expectHeadsAtRest(line);
    for (std::uint64_t i = 0; i < line.buffer.size(); ++i)
        ASSERT_EQ(line.buffer[i], 0.0f) << i;
}

TEST(DelayLineReshape, WithinItsStorageALineBecomesANewOneForTheRate)
{
    // 4800 samples at 200 Hz. Each step writes round or part of the way with
    // a head mid-fade, then moves to the next rate.
    DrivenLine d(200.0f);
    const struct {
        std::uint64_t writes;
        float rate;
    } steps[] = {{7000, 100.0f}, {300, 150.0f}, {3000, 200.0f}, {4801, 50.0f}, {10, 200.0f}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.rate);
        d.line->setLengthNow(0, 40);
        d.line->requestLength(0, 90);
        d.write(step.writes);
        ASSERT_TRUE(d.line->reshape(step.rate));
        expectLikeNew(*d.line, step.rate);
    }

    // Past the storage it has, the line is left as it was.
    d.write(500);
    const std::vector<float> before = d.line->buffer;
    EXPECT_FALSE(d.line->reshape(201.0f));
    EXPECT_EQ(d.line->buffer, before);
    EXPECT_EQ(d.line->maxLength, 4800u);
    EXPECT_EQ(d.line->writeIndex, 500u);
}

TEST(DelayLineHistory, ForgottenHistoryReadsSilenceUntilRefilled)
{
    DrivenLine d(100.0f); // 2400 samples: small enough to fill completely
    d.write(d.line->buffer.size() + 37);
    constexpr std::uint64_t delay = 50;
    d.line->setLengthNow(0, delay);
    d.line->setLengthNow(1, delay + 1);
    d.line->forget();
    EXPECT_EQ(d.line->filled, 0u);

    const std::size_t firstNew = d.written.size();
    for (std::uint64_t i = 0; i < delay; ++i)
        ASSERT_EQ(d.frame(0), 0.0f) << i;
    EXPECT_EQ(d.line->readHead(0), d.written[firstNew]);
    EXPECT_EQ(d.line->readHead(1), 0.0f);
}

TEST(DelayLineHistory, MaxLengthReadsTheOldestStoredSample)
{
    DrivenLine d(100.0f);
    const std::uint64_t maxLength = d.line->maxLength;
    const std::uint64_t size = d.line->buffer.size();
    d.line->setLengthNow(0, maxLength);
    // Fill the buffer once over, stopping just before the write position
    // wraps, so the reads below cross the wrap.
    d.write(2 * size - 3);
    for (int i = 0; i < 6; ++i) {
        const std::uint64_t oldest = (d.line->writeIndex + 1) % size;
        EXPECT_EQ(d.line->readHead(0), d.line->buffer[oldest]);
        expectFrameReads(d, maxLength);
    }
}

} // namespace
} // namespace tessavane

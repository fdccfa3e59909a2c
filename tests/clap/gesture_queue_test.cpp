// The queue that carries the window's gestures to the host, filled past its
// room as by a host that stops collecting: what comes out is still, per
// control, begin, values, end.

#include <vector>

#include <gtest/gtest.h>

#include "clap/gesture_queue.h"

namespace tessavane::clap {
namespace {

std::vector<GestureEvent> drained(GestureQueue& queue)
{
    std::vector<GestureEvent> events;
    queue.drain([&](const GestureEvent& event) { events.push_back(event); });
    return events;
}

TEST(GestureQueue, GivesEventsInTheOrderTheyCame)
{
    GestureQueue queue;
    EXPECT_TRUE(queue.begin(2));
    EXPECT_TRUE(queue.value(2, 10.0f));
    queue.end(2);
    EXPECT_TRUE(queue.begin(2));
    EXPECT_TRUE(queue.begin(5));
    EXPECT_TRUE(queue.value(5, 1.0f));
    EXPECT_TRUE(queue.value(2, 20.0f));
    queue.end(2);
    queue.end(5);
    queue.end(7);                      // never begun: nothing
    EXPECT_TRUE(queue.value(7, 3.0f)); // outside a gesture: one of its own
    const std::vector<GestureEvent> expected{
        {GestureStep::Begin, 2, 0.0f},  {GestureStep::Value, 2, 10.0f}, {GestureStep::End, 2, 0.0f},
        {GestureStep::Begin, 2, 0.0f},  {GestureStep::Begin, 5, 0.0f},  {GestureStep::Value, 5, 1.0f},
        {GestureStep::Value, 2, 20.0f}, {GestureStep::End, 2, 0.0f},    {GestureStep::End, 5, 0.0f},
        {GestureStep::Begin, 7, 0.0f},  {GestureStep::Value, 7, 3.0f},  {GestureStep::End, 7, 0.0f},
    };
    EXPECT_EQ(drained(queue), expected);
    EXPECT_TRUE(drained(queue).empty());
}

// Full, the queue refuses values and new gestures but keeps the room for
// the end of every gesture already begun; a gesture refused stays
// unreported to its end, even when room comes back meanwhile.
TEST(GestureQueue, KeepsRoomForTheEndsOfOpenGesturesWhenFull)
{
    GestureQueue queue;
    ASSERT_TRUE(queue.begin(0));
    ASSERT_TRUE(queue.begin(1));
    int values = 0;
    while (queue.value(0, static_cast<float>(values)))
        ++values;
    EXPECT_GT(values, 1000);
    EXPECT_FALSE(queue.begin(3));
    EXPECT_FALSE(queue.value(3, 1.0f));
    EXPECT_FALSE(queue.value(1, 1.0f));
    queue.end(0);
    queue.end(1);
    std::vector<GestureEvent> events = drained(queue);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(values) + 4);
    EXPECT_EQ(events[events.size() - 2], (GestureEvent{GestureStep::End, 0, 0.0f}));
    EXPECT_EQ(events.back(), (GestureEvent{GestureStep::End, 1, 0.0f}));

    // Row 3's gesture, refused, goes on unreported until it ends.
    EXPECT_FALSE(queue.value(3, 2.0f));
    EXPECT_FALSE(queue.begin(3));
    queue.end(3);
    EXPECT_TRUE(drained(queue).empty());
    EXPECT_TRUE(queue.begin(3));
    EXPECT_TRUE(queue.value(3, 3.0f));
    queue.end(3);
    EXPECT_EQ(drained(queue).size(), 3u);
}

} // namespace
} // namespace tessavane::clap

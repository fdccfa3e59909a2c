/*
 * Checks how HostControls turns nested gestures and writes into calls to the host. HostLog
 * supplies the two callbacks and writes each call down as a string, so a test compares one ordered
 * list at the end. The callbacks hold the log's address, so a log must outlive its controls.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/host_controls.h"

namespace tessavane::ui {
namespace {

// What the host heard, in order: "+row" grabbed, "-row" let go, "row=value".
struct HostLog {
    std::vector<std::string> events;

    HostControls controls(bool withTouch)
    {
        HostControls::Touch touch;
        if (withTouch)
            touch = [this](std::size_t row, bool grabbed) {
                events.push_back((grabbed ? "+" : "-") + std::to_string(row));
            };
        return HostControls(
            [this](std::size_t row, float value) {
                // The cast cuts off fractions, so the tests write whole numbers.
                events.push_back(std::to_string(row) + "=" + std::to_string(static_cast<int>(value)));
            },
            touch);
    }
};

TEST(HostControls, NestedGesturesOnOneControlMakeOnePair)
{
    HostLog log;
    HostControls host = log.controls(true);
    host.beginGesture(4);
    host.write(4, 100.0f);
    host.beginGesture(4); // a wheel burst during the drag
    host.beginGesture(7);
    host.write(7, 3.0f);
    // Ends only one of the two gestures begun on 4, so the control stays held and no -4 is logged
    // yet.
    host.endGesture(4);
    EXPECT_TRUE(host.held(4));
    host.endGesture(7);
    host.endGesture(4);
    host.endGesture(4); // one end too many: ignored
    EXPECT_FALSE(host.held(4));
    EXPECT_EQ(log.events, (std::vector<std::string>{"+4", "4=100", "+7", "7=3", "-7", "-4"}));
}

TEST(HostControls, LetsGoOfEverythingAtTheEndAndWorksWithoutTouch)
{
    HostLog log;
    {
        HostControls host = log.controls(true);
        host.beginGesture(1);
        host.beginGesture(1);
        host.beginGesture(2);
        host.write(2, 5.0f);
        host.endGesture(2);
        host.beginGesture(controlCount); // no such control
        // Row 1 was begun twice yet gets a single -1; row 2 is already closed and gets nothing
        // more.
        host.endAllGestures();
    }
    EXPECT_EQ(log.events, (std::vector<std::string>{"+1", "+2", "2=5", "-2", "-1"}));
    HostLog plain;
    HostControls host = plain.controls(false);
    host.beginGesture(3);
    host.write(3, 1.0f);
    host.endGesture(3);
    EXPECT_EQ(plain.events, (std::vector<std::string>{"3=1"}));
}

} // namespace
} // namespace tessavane::ui

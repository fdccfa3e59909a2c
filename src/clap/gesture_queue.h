#pragma once

// The window's gestures and values on their way to the host, in the order
// the user made them. A host records automation between a gesture's begin
// and its end, so however many presses and releases fall between two of its
// cycles, each control's stream must read begin, values, end, and never a
// value outside a gesture it was told of.
//
// The main thread pushes; the thread that processes or flushes (never both
// at once) drains. The queue is a fixed ring: when a host stops collecting
// for long, it fills, and then room is always kept for the end of every
// gesture already begun, so what the host does receive stays balanced. A
// gesture that finds no room is not reported at all, and a value that finds
// none is refused: the caller has the host read the value back instead.

#include <array>
#include <cstddef>
#include <cstdint>

#include <boost/lockfree/spsc_queue.hpp>

#include "params/control_table.h"

namespace tessavane::clap {

enum class GestureStep : std::uint8_t { Begin, Value, End };

struct GestureEvent {
    GestureStep step;
    std::uint8_t row;
    float value; // Value only

    bool operator==(const GestureEvent&) const = default;
};

static_assert(controlCount <= 256, "a row fits the event's byte");

class GestureQueue {
public:
    // Far more than a user makes between two host cycles: a drag makes one
    // value per pointer motion, a few hundred a second.
    static constexpr std::size_t capacity = 1024;

    // Main thread. begin and value say whether the host will hear of it.
    bool begin(std::size_t row)
    {
        if (open[row] || unreported[row])
            return open[row];
        if (room() < 2) { // the begin and its end
            unreported[row] = true;
            return false;
        }
        push({GestureStep::Begin, static_cast<std::uint8_t>(row), 0.0f});
        open[row] = true;
        ++openCount;
        return true;
    }

    // A value outside any gesture goes out as a gesture of its own, so that
    // a host recording automation never sees one outside.
    bool value(std::size_t row, float value)
    {
        const auto step = [row](GestureStep kind, float v) {
            return GestureEvent{kind, static_cast<std::uint8_t>(row), v};
        };
        if (unreported[row] || room() < (open[row] ? 1u : 3u))
            return false;
        if (!open[row])
            push(step(GestureStep::Begin, 0.0f));
        push(step(GestureStep::Value, value));
        if (!open[row])
            push(step(GestureStep::End, 0.0f));
        return true;
    }

    void end(std::size_t row)
    {
        unreported[row] = false;
        if (!open[row])
            return;
        // Kept free since the begin.
        push({GestureStep::End, static_cast<std::uint8_t>(row), 0.0f});
        open[row] = false;
        --openCount;
    }

    // The thread that processes: every waiting event, oldest first.
    template <class Visit> void drain(Visit&& visit) { events.consume_all(visit); }

private:
    // Free slots beyond those kept for the ends of open gestures.
    std::size_t room() const
    {
        const std::size_t free = events.write_available();
        return free > openCount ? free - openCount : 0;
    }

    void push(const GestureEvent& event) { events.push(event); }

    boost::lockfree::spsc_queue<GestureEvent, boost::lockfree::capacity<capacity>> events;
    // Main thread only.
    std::array<bool, controlCount> open{};
    std::array<bool, controlCount> unreported{};
    std::size_t openCount = 0;
};

} // namespace tessavane::clap

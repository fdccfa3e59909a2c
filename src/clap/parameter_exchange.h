#pragma once

// What the main thread and the audio thread share about the parameters,
// without locks: the values the host reads back, and the changes the
// window and a loaded state hand to the audio thread, which applies them
// at the start of its next process or flush call. The window's gestures and
// values travel in order through a queue; a value the queue has no room for
// reaches the engine through its row's bit instead, and the host reads it
// back.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "clap/gesture_queue.h"
#include "clap/state_stream.h"
#include "clap/text_rescan.h"
#include "params/control_table.h"

namespace tessavane::clap {

static_assert(controlCount <= 64, "one bit per parameter in the change masks");

using RowMask = std::uint64_t;

constexpr RowMask rowBit(std::size_t row)
{
    return RowMask{1} << row;
}

// Calls `visit` with each row whose bit is set, in row order.
template <class Visit> void forEachRow(RowMask rows, Visit&& visit)
{
    while (rows != 0) {
        const auto row = static_cast<std::size_t>(std::countr_zero(rows));
        rows &= rows - 1;
        visit(row);
    }
}

struct ParameterExchange {
    // Every parameter's value, as get_value reports it.
    std::array<std::atomic<float>, controlCount> current;
    // Values waiting for the audio thread, with the rows they are for.
    std::array<std::atomic<float>, controlCount> pending;
    std::atomic<RowMask> fromWindow{0}; // the window's values that found no room in the queue
    std::atomic<RowMask> fromState{0};  // the host rescans these itself
    GestureQueue gestures;
    TextRescanRequest texts;

    ParameterExchange()
    {
        for (std::size_t row = 0; row < controlCount; ++row) {
            current[row].store(ControlTable[row].defaultValue, std::memory_order_relaxed);
            pending[row].store(ControlTable[row].defaultValue, std::memory_order_relaxed);
        }
    }

    ParameterValues currentValues() const
    {
        ParameterValues values{};
        for (std::size_t row = 0; row < controlCount; ++row)
            values[row] = current[row].load(std::memory_order_relaxed);
        return values;
    }

    // Main thread.
    void beginGesture(std::size_t row) { gestures.begin(row); }
    void endGesture(std::size_t row) { gestures.end(row); }
    // False when the host will not hear of the value as an event.
    bool changeFromWindow(std::size_t row, float value)
    {
        current[row].store(value, std::memory_order_relaxed);
        pending[row].store(value, std::memory_order_relaxed);
        if (gestures.value(row, value))
            return true;
        fromWindow.fetch_or(rowBit(row), std::memory_order_release);
        return false;
    }
    void changeFromState(const ParameterValues& values)
    {
        for (std::size_t row = 0; row < controlCount; ++row) {
            current[row].store(values[row], std::memory_order_relaxed);
            pending[row].store(values[row], std::memory_order_relaxed);
        }
        fromState.fetch_or(rowBit(controlCount) - 1, std::memory_order_release);
    }
};

} // namespace tessavane::clap

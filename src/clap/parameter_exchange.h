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
#include "params/parameter_list.h"
#include "words/control_values.h"

namespace tessavane::clap {

static_assert(parameterCount <= 64, "one bit per parameter in the change masks");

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

// Every parameter of the list by its place in it: the controls by row, then
// the bypass.
struct ParameterExchange {
    // Every parameter's value, as get_value reports it.
    std::array<std::atomic<float>, parameterCount> current;
    // Values waiting for the audio thread, with the parameters they are for.
    std::array<std::atomic<float>, parameterCount> pending;
    std::atomic<RowMask> fromWindow{0}; // the window's values that found no room in the queue
    std::atomic<RowMask> fromState{0};  // the host rescans these itself
    GestureQueue gestures;
    TextRescanRequest texts;

    ParameterExchange()
    {
        const ParameterValues defaults = defaultParameterValues();
        for (std::size_t place = 0; place < parameterCount; ++place) {
            current[place].store(defaults[place], std::memory_order_relaxed);
            pending[place].store(defaults[place], std::memory_order_relaxed);
        }
    }

    ParameterValues currentValues() const
    {
        ParameterValues values{};
        for (std::size_t place = 0; place < parameterCount; ++place)
            values[place] = current[place].load(std::memory_order_relaxed);
        return values;
    }

    // The controls' values, the context their words are read in.
    ControlValues controlValues() const
    {
        ControlValues values{};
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
        for (std::size_t place = 0; place < parameterCount; ++place) {
            current[place].store(values[place], std::memory_order_relaxed);
            pending[place].store(values[place], std::memory_order_relaxed);
        }
        fromState.fetch_or(rowBit(parameterCount) - 1, std::memory_order_release);
    }
};

} // namespace tessavane::clap

#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "params/control_table.h"

namespace tessavane {

// The value each control was last given, held within its row: the one
// change check every door's values pass, and the value the setter is
// handed, held within the range (a door may have held it already to report
// it back to its host; the setters limit what they get again, as they do
// MIDI's). A value equal to the last never reaches a setter again, which
// could undo what a chord or a controller did since.
struct ControlMemory {
    std::array<float, controlCount> lastValue = unset();
    // The bits of the value as it came, before it was held within the
    // range: the same bits again are known unchanged at the cost of one
    // integer comparison, which matters with every control's value handed
    // over in every block. (Other bits of an equal value, -0.0 for 0.0,
    // take the full check.)
    std::array<std::uint32_t, controlCount> lastArrived = unsetBits();

    // Every control counts as never given, so the next value of each
    // reaches its setter.
    void forget()
    {
        lastValue = unset();
        lastArrived = unsetBits();
    }

    // Whether every value has the bits its row's last value arrived with, so
    // that none would reach a setter (a NaN never arrives: its row compares
    // unequal until it gets a number again).
    bool arrivedUnchanged(const std::array<float, controlCount>& values) const
    {
        return std::memcmp(values.data(), lastArrived.data(), sizeof lastArrived) == 0;
    }

    std::optional<float> given(std::size_t row) const
    {
        return std::isnan(lastValue[row]) ? std::nullopt : std::optional<float>(lastValue[row]);
    }

    // The value to hand `row`'s setter, held within the row's range, when it
    // differs from the one the row was last given; nothing otherwise. A NaN
    // carries no setting, and a row no control has names nothing.
    std::optional<float> give(std::size_t row, float value)
    {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        if (row >= controlCount || lastArrived[row] == bits || std::isnan(value))
            return std::nullopt;
        lastArrived[row] = bits;
        // Held before the comparison, so that two values beyond the range
        // call the setter once; ordinary float comparison, so -0.0 equals
        // 0.0 and calls nothing.
        const float held = clampToRow(row, value);
        if (lastValue[row] == held)
            return std::nullopt;
        lastValue[row] = held;
        return held;
    }

private:
    // A NaN's bits: no value that reaches the full check has them.
    static constexpr std::array<std::uint32_t, controlCount> unsetBits()
    {
        std::array<std::uint32_t, controlCount> bits{};
        bits.fill(std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN()));
        return bits;
    }
    static constexpr std::array<float, controlCount> unset()
    {
        std::array<float, controlCount> values{};
        values.fill(std::numeric_limits<float>::quiet_NaN());
        return values;
    }
};

} // namespace tessavane

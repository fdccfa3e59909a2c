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
// change check and the one clamp every door's values pass. A value equal to
// the last never reaches a setter again, which could undo what a chord or a
// controller did since.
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

    // Hands `value`, held within row's range, to `apply` (the row and the
    // value) when it differs from the one the row was last given. A NaN
    // carries no setting, and a row no control has names nothing. The
    // processor passes the engine's setters; tests can pass a recorder, so
    // the seam costs nothing.
    template <class Apply> void give(std::size_t row, float value, Apply&& apply)
    {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        if (row >= controlCount || lastArrived[row] == bits || std::isnan(value))
            return;
        lastArrived[row] = bits;
        // Held before the comparison, so that two values beyond the range
        // call the setter once; ordinary float comparison, so -0.0 equals
        // 0.0 and calls nothing.
        const float held = clampToRow(row, value);
        if (lastValue[row] == held)
            return;
        lastValue[row] = held;
        apply(row, held);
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

#pragma once

#include <cstddef>
#include <optional>

#include "ui/control_values.h"
#include "ui/layout.h"

namespace tessavane::ui {

// How far the pointer travels for a change, in window pixels: a continuous
// control crosses its whole range in fullRangePixels, a stepped one moves a
// step every stepPixels; with the fine modifier both take fineFactor times
// as far.
inline constexpr double fullRangePixels = 200.0;
inline constexpr double stepPixels = 12.0;
inline constexpr double fineFactor = 10.0;
// One wheel notch moves a continuous control by this share of its range
// (a tenth of it with the fine modifier) and a stepped one by one step.
inline constexpr double wheelShare = 0.01;
// Two presses on the same control within this time are a double click.
inline constexpr unsigned long doubleClickMilliseconds = 400;
// A press that moves less than this before its release is a click.
inline constexpr double clickSlopPixels = 3.0;

// Within the port's range, and on a whole step for stepped controls.
float constrainedValue(const ControlSpec& control, double value);

// The change a vertical movement of `pixelsUp` makes, before constraining.
double dragDelta(const ControlSpec& control, double pixelsUp, bool fine);

float wheelValue(const ControlSpec& control, float value, int notchesUp, bool fine);

// A click on a stepped control: the next step, or the previous one.
float steppedValue(const ControlSpec& control, float value, bool forward);

struct ValueChange {
    std::size_t row;
    float value;
};

// Turns pointer presses, motion, releases and wheel notches into control
// changes. A drag accumulates the unconstrained value, so a stepped control
// snaps only in what it reports and fine and coarse movements can mix in one
// drag; the accumulation is held within the range so that reversing at an
// end responds at once.
class PointerGestures {
public:
    std::optional<ValueChange> press(const Layout& layout, const ControlValues& values, double x, double y,
                                     unsigned long timeMilliseconds);
    std::optional<ValueChange> motion(double x, double y, bool fine);
    std::optional<ValueChange> release(const ControlValues& values, double x, double y);
    std::optional<ValueChange> wheel(const Layout& layout, const ControlValues& values, double x, double y,
                                     int notchesUp, bool fine);

    // The control being dragged, if any.
    std::optional<std::size_t> activeRow() const;

private:
    struct Drag {
        std::size_t row;
        double pressX;
        double pressY;
        double lastY;
        double accumulated;
        float reported;
        bool moved;
        bool pressedRightHalf;
    };
    std::optional<Drag> drag;
    std::optional<std::size_t> lastPressRow;
    unsigned long lastPressTime = 0;
};

} // namespace tessavane::ui

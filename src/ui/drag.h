#pragma once

#include <cstddef>
#include <optional>

#include "ui/layout.h"
#include "words/control_values.h"
#include "words/value_parse.h"

namespace tessavane::ui {

// How far the pointer travels for a change, in window pixels: a continuous
// control crosses its whole range in fullRangePixels but moves no more than
// a whole unit a pixel (Tempo: one BPM), a stepped one moves a step every
// stepPixels; with the fine modifier both take fineFactor times as far.
inline constexpr double fullRangePixels = 200.0;
inline constexpr double stepPixels = 12.0;
inline constexpr double fineFactor = 10.0;
// One wheel notch moves a continuous control by this share of its range
// (a tenth of it with the fine modifier) and a stepped one by one step.
inline constexpr double wheelShare = 0.01;
// Two presses on the same control's value within this time are a double
// click. Presses on a stepped control's arrows are never one: each steps.
inline constexpr unsigned long doubleClickMilliseconds = 400;
// A dragged continuous control moves in whole units of its value, and in
// tenths with the fine modifier: what it shows is what it stores.
inline constexpr double coarseResolution = 1.0;
inline constexpr double fineResolution = 0.1;
// A press that moves less than this before its release is a click.
inline constexpr double clickSlopPixels = 3.0;

// Within the port's range, and on a whole step for stepped controls.
float constrainedValue(const ControlSpec& control, double value);

// A dragged value as the control takes it: constrained, and a continuous
// control's on the drag's resolution.
float draggedValue(const ControlSpec& control, double value, bool fine);

// The change a vertical movement of `pixelsUp` makes, before constraining.
double dragDelta(const ControlSpec& control, double pixelsUp, bool fine);

float wheelValue(const ControlSpec& control, float value, int notchesUp, bool fine);

// A click on a stepped control: the next step, or the previous one.
float steppedValue(const ControlSpec& control, float value, bool forward);

// Where a press lands on a stepped control: its left and right thirds are
// its arrows, the middle its value. A continuous control is all value.
enum class ControlZone { StepBack, Value, StepForward };
ControlZone zoneAt(const ControlSpec& control, const Rect& place, double x);

// Turns pointer presses, motion, releases and wheel notches into control
// changes. A click on a stepped control's arrow steps it, however fast the
// clicks come; a double click on a value, or a click with the reset
// modifier, returns the control to its default and writes nothing before. A drag accumulates the unconstrained value,
// so a stepped control snaps only in what it reports and fine and coarse movements can mix in one drag; the
// accumulation is held within the range so that reversing at an end responds at once.
class PointerGestures {
public:
    std::optional<ValueChange> press(const Layout& layout, const ControlValues& values, double x, double y,
                                     unsigned long timeMilliseconds, bool reset = false);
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
        ControlZone zone;
        bool reset;
    };
    std::optional<Drag> drag;
    // The last press that could start a double click: one on a value.
    std::optional<std::size_t> lastValuePressRow;
    unsigned long lastPressTime = 0;
};

} // namespace tessavane::ui

/*
 * Turns pointer positions and wheel notches into new control values. The value functions hold no
 * state and share constrainedValue as their last step, so what they return respects the control's
 * range and steps. PointerGestures adds the memory: a press starts a drag, motion advances it and
 * release ends it, perhaps as a click. Its methods hand back a change for the caller to apply, or
 * nothing when the value would stay the same.
 */
#include "ui/drag.h"

#include <algorithm>
#include <cmath>

namespace tessavane::ui {
namespace {

bool stepped(const ControlSpec& control)
{
    return control.integer;
}

double clampedToRange(const ControlSpec& control, double value)
{
    return std::clamp(value, static_cast<double>(control.minimum), static_cast<double>(control.maximum));
}

} // namespace

float constrainedValue(const ControlSpec& control, double value)
{
    // NaN is replaced by the default first, since neither clamping nor rounding would remove it.
    const double inRange = clampedToRange(control, std::isnan(value) ? control.defaultValue : value);
    return static_cast<float>(stepped(control) ? std::round(inRange) : inRange);
}

float draggedValue(const ControlSpec& control, double value, bool fine)
{
    if (stepped(control) || std::isnan(value))
        return constrainedValue(control, value);
    // 63.27 becomes 63, or 63.3 with the fine modifier. The range is applied after the rounding,
    // which could otherwise step past a limit.
    const double resolution = fine ? fineResolution : coarseResolution;
    return constrainedValue(control, std::round(value / resolution) * resolution);
}

ControlZone zoneAt(const ControlSpec& control, const Rect& place, double x)
{
    if (!stepped(control))
        return ControlZone::Value;
    // On a control 90 wide, a press 20 in steps back, 45 is the value and 60 steps forward.
    const double across = (x - place.x) / place.width;
    if (across < 1.0 / 3.0)
        return ControlZone::StepBack;
    return across >= 2.0 / 3.0 ? ControlZone::StepForward : ControlZone::Value;
}

double dragDelta(const ControlSpec& control, double pixelsUp, bool fine)
{
    const double pixels = fine ? pixelsUp / fineFactor : pixelsUp;
    // Twelve pixels make a step, so 24 give 2, or 0.2 with the fine modifier. The fraction is kept
    // for the caller to add up.
    if (stepped(control))
        return pixels / stepPixels;
    // At most a whole unit a pixel, so that a drag passes every whole value.
    const double perPixel =
        std::min(static_cast<double>(control.maximum - control.minimum) / fullRangePixels, coarseResolution);
    // A range of 100 gives 0.5 a pixel; a range of 300 would give 1.5 and is held to 1.
    return pixels * perPixel;
}

float wheelValue(const ControlSpec& control, float value, int notchesUp, bool fine)
{
    double change = static_cast<double>(notchesUp);
    // For a range of 200 one notch is 2, or 0.2 when fine. Stepped controls ignore the modifier,
    // as a tenth of a step would round away.
    if (!stepped(control))
        change *= static_cast<double>(control.maximum - control.minimum) * wheelShare / (fine ? fineFactor : 1.0);
    return constrainedValue(control, static_cast<double>(value) + change);
}

float steppedValue(const ControlSpec& control, float value, bool forward)
{
    // Rounds first, so that a value between steps moves from its nearest step. At an end of the
    // range the result stays at that end.
    return constrainedValue(control, std::round(static_cast<double>(value)) + (forward ? 1.0 : -1.0));
}

std::optional<ValueChange> PointerGestures::press(const Layout& layout, const ControlValues& values, double x, double y,
                                                  unsigned long timeMilliseconds, bool reset)
{
    const std::optional<std::size_t> row = controlAt(layout, x, y);
    // A new press replaces a drag whose release never arrived.
    drag.reset();
    if (!row) {
        lastValuePressRow.reset();
        return std::nullopt;
    }
    const ControlSpec& control = ControlTable[*row];
    const Rect& place = layout.controls[*row];
    const ControlZone zone = zoneAt(control, place, x);
    const bool onValue = zone == ControlZone::Value;
    const bool doubleClick =
        onValue && row == lastValuePressRow && timeMilliseconds - lastPressTime < doubleClickMilliseconds;
    // A double click clears the memory, so a third quick press starts afresh instead of counting
    // as another double click.
    lastValuePressRow = onValue && !doubleClick ? row : std::nullopt;
    lastPressTime = timeMilliseconds;
    // No drag is started here, so the motion and release that follow do nothing.
    if (doubleClick)
        return ValueChange{*row, control.defaultValue};
    const float value = constrainedValue(control, values[*row]);
    drag = Drag{*row, x, y, y, static_cast<double>(value), value, false, zone, reset};
    return std::nullopt;
}

std::optional<ValueChange> PointerGestures::motion(double x, double y, bool fine)
{
    if (!drag)
        return std::nullopt;
    // Measured from the press, and never unset: returning to the start does not turn a drag back
    // into a click.
    if (std::hypot(x - drag->pressX, y - drag->pressY) >= clickSlopPixels) {
        drag->moved = true;
        // A drag is no click: a press soon after starts no double click.
        lastValuePressRow.reset();
    }
    const ControlSpec& control = ControlTable[drag->row];
    // y grows downwards, so lastY - y is positive for upward movement. On a stepped control at 2,
    // two moves of 5 pixels accumulate 2.42 and then 2.83, reported as 2 and then 3.
    drag->accumulated = clampedToRange(control, drag->accumulated + dragDelta(control, drag->lastY - y, fine));
    drag->lastY = y;
    const float value = draggedValue(control, drag->accumulated, fine);
    if (value == drag->reported)
        return std::nullopt;
    drag->reported = value;
    return ValueChange{drag->row, value};
}

std::optional<ValueChange> PointerGestures::release(const ControlValues& values, double x, double y)
{
    if (!drag)
        return std::nullopt;
    const Drag ended = *drag;
    drag.reset();
    const ControlSpec& control = ControlTable[ended.row];
    // The release position is tested too, in case the pointer moved without a motion call.
    const bool click = !ended.moved && std::hypot(x - ended.pressX, y - ended.pressY) < clickSlopPixels;
    if (!click)
        return std::nullopt;
    // Read again because the value may have changed since the press.
    const float current = constrainedValue(control, values[ended.row]);
    float value = current;
    // Reset takes precedence over an arrow. A plain click on the value leaves it as it is and so
    // reports nothing.
    if (ended.reset)
        value = control.defaultValue;
    else if (ended.zone != ControlZone::Value)
        value = steppedValue(control, values[ended.row], ended.zone == ControlZone::StepForward);
    if (value == current)
        return std::nullopt;
    return ValueChange{ended.row, value};
}

std::optional<ValueChange> PointerGestures::wheel(const Layout& layout, const ControlValues& values, double x, double y,
                                                  int notchesUp, bool fine)
{
    const std::optional<std::size_t> row = controlAt(layout, x, y);
    if (!row)
        return std::nullopt;
    const ControlSpec& control = ControlTable[*row];
    const float value = wheelValue(control, values[*row], notchesUp, fine);
    if (value == values[*row])
        return std::nullopt;
    return ValueChange{*row, value};
}

// Set from the press until the release, even before the pointer has moved.
std::optional<std::size_t> PointerGestures::activeRow() const
{
    return drag ? std::optional<std::size_t>(drag->row) : std::nullopt;
}

} // namespace tessavane::ui

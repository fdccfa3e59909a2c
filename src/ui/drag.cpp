#include "ui/drag.h"

#include <algorithm>
#include <cmath>

namespace tessavane::ui {
namespace {

bool stepped(const ControlSpec& spec)
{
    return spec.integer;
}

double clampedToRange(const ControlSpec& spec, double value)
{
    return std::clamp(value, static_cast<double>(spec.minimum), static_cast<double>(spec.maximum));
}

} // namespace

float constrainedValue(const ControlSpec& spec, double value)
{
    const double inRange = clampedToRange(spec, std::isnan(value) ? spec.defaultValue : value);
    return static_cast<float>(stepped(spec) ? std::round(inRange) : inRange);
}

double dragDelta(const ControlSpec& spec, double pixelsUp, bool fine)
{
    const double pixels = fine ? pixelsUp / fineFactor : pixelsUp;
    if (stepped(spec))
        return pixels / stepPixels;
    return pixels * static_cast<double>(spec.maximum - spec.minimum) / fullRangePixels;
}

float wheelValue(const ControlSpec& spec, float value, int notchesUp, bool fine)
{
    double change = static_cast<double>(notchesUp);
    if (!stepped(spec))
        change *= static_cast<double>(spec.maximum - spec.minimum) * wheelShare / (fine ? fineFactor : 1.0);
    return constrainedValue(spec, static_cast<double>(value) + change);
}

float steppedValue(const ControlSpec& spec, float value, bool forward)
{
    return constrainedValue(spec, std::round(static_cast<double>(value)) + (forward ? 1.0 : -1.0));
}

std::optional<ValueChange> PointerGestures::press(const Layout& layout, const ControlValues& values, double x, double y,
                                                  unsigned long timeMilliseconds)
{
    const std::optional<std::size_t> row = controlAt(layout, x, y);
    const bool doubleClick = row && row == lastPressRow && timeMilliseconds - lastPressTime < doubleClickMilliseconds;
    lastPressRow = doubleClick ? std::nullopt : row;
    lastPressTime = timeMilliseconds;
    drag.reset();
    if (!row)
        return std::nullopt;
    const ControlSpec& spec = ControlTable[*row];
    if (doubleClick)
        return ValueChange{*row, spec.defaultValue};
    const Rect& place = layout.controls[*row];
    const float value = constrainedValue(spec, values[*row]);
    drag = Drag{*row, x, y, y, static_cast<double>(value), value, false, x >= place.x + place.width * 0.5};
    return std::nullopt;
}

std::optional<ValueChange> PointerGestures::motion(double x, double y, bool fine)
{
    if (!drag)
        return std::nullopt;
    if (std::hypot(x - drag->pressX, y - drag->pressY) >= clickSlopPixels)
        drag->moved = true;
    const ControlSpec& spec = ControlTable[drag->row];
    drag->accumulated = clampedToRange(spec, drag->accumulated + dragDelta(spec, drag->lastY - y, fine));
    drag->lastY = y;
    const float value = constrainedValue(spec, drag->accumulated);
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
    const ControlSpec& spec = ControlTable[ended.row];
    const bool click = !ended.moved && std::hypot(x - ended.pressX, y - ended.pressY) < clickSlopPixels;
    if (!click || !stepped(spec))
        return std::nullopt;
    // A click on the right half of a stepped control steps forward, on the
    // left half back.
    const float value = steppedValue(spec, values[ended.row], ended.pressedRightHalf);
    if (value == constrainedValue(spec, values[ended.row]))
        return std::nullopt;
    return ValueChange{ended.row, value};
}

std::optional<ValueChange> PointerGestures::wheel(const Layout& layout, const ControlValues& values, double x, double y,
                                                  int notchesUp, bool fine)
{
    const std::optional<std::size_t> row = controlAt(layout, x, y);
    if (!row)
        return std::nullopt;
    const ControlSpec& spec = ControlTable[*row];
    const float value = wheelValue(spec, values[*row], notchesUp, fine);
    if (value == values[*row])
        return std::nullopt;
    return ValueChange{*row, value};
}

std::optional<std::size_t> PointerGestures::activeRow() const
{
    return drag ? std::optional<std::size_t>(drag->row) : std::nullopt;
}

} // namespace tessavane::ui

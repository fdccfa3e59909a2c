#include "ui/window_rules.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "params/status_ports.h"

namespace tessavane::ui {
namespace {

// The fine modifier: Shift, or Control (which on a press resets instead).
bool fine(Modifiers modifiers)
{
    return modifiers.shift || modifiers.control;
}

// Whether a report can have come from the plug-in: a played pitch outside
// its port's range is a host's stand-in (some hosts hand a window zeros for
// every output before the plug-in has run, or after it stops).
bool playedByThePlugin(const ReportedValues& reported)
{
    for (std::size_t tap = 0; tap < reported.taps.size(); ++tap) {
        const std::optional<float> pitch = reported.taps[tap].playedPitch.now;
        const StatusPortSpec& port =
            StatusPortTable[tessavane::tapReportPort(tap, tessavane::PlayedPitch) - enabledPort];
        if (pitch && (*pitch < port.minimum || *pitch > port.maximum))
            return false;
    }
    return true;
}

} // namespace

WindowRules::WindowRules(const Layout& layout)
    : layout_(layout),
      host(
          [this](std::size_t row, float value) {
              actions.push_back({WindowAction::Kind::Write, row, value});
          },
          [this](std::size_t row, bool grabbed) {
              actions.push_back({grabbed ? WindowAction::Kind::Grab : WindowAction::Kind::LetGo, row, 0.0f});
          })
{
}

void WindowRules::setControl(std::size_t row, float value)
{
    if (row >= values_.size() || values_[row] == value || std::isnan(value))
        return;
    values_[row] = value;
    redraw = true;
}

void WindowRules::setReported(std::uint32_t port, float value)
{
    if (storeReported(incomingReports, port, value))
        reportsArrived = true;
}

void WindowRules::setTempoSource(TempoSource source)
{
    if (shownReports.tempoSource == source)
        return;
    incomingReports.tempoSource = source;
    shownReports.tempoSource = source;
    redraw = true;
}

void WindowRules::resize(const Layout& layout)
{
    layout_ = layout;
    drawnTimeline.reset();
    redraw = true;
}

void WindowRules::timelineDrawn(const TimelineScene& scene)
{
    drawnTimeline = scene;
}

void WindowRules::press(PointerButton button, double x, double y, Modifiers modifiers, WindowTime now)
{
    hideTooltip();
    tooltipWaitsForMotion = true;
    if (entry_.isOpen()) {
        // A press on the open field belongs to it; one elsewhere leaves it,
        // writing nothing.
        if (layout_.controls[*entry_.row()].contains(x, y))
            return;
        closeField();
    }
    switch (button) {
    case PointerButton::Main:
        pressMain(x, y, modifiers, now);
        break;
    case PointerButton::Menu:
        if (const std::optional<std::size_t> row = controlAt(layout_, x, y))
            openField(*row);
        break;
    case PointerButton::WheelUp:
        wheel(x, y, 1, modifiers, now);
        break;
    case PointerButton::WheelDown:
        wheel(x, y, -1, modifiers, now);
        break;
    case PointerButton::Other:
        break;
    }
}

void WindowRules::pressMain(double x, double y, Modifiers modifiers, WindowTime now)
{
    if (const std::optional<std::size_t> tap = markerUnder(x, y)) {
        const std::size_t levelRow = tapControlRow(*tap, TapLevel);
        markerGrab = MarkerGrab{*tap,
                                x,
                                y,
                                drawnTimeline->plot,
                                timelineBeats(values_).taps[*tap],
                                rangeShare(ControlTable[levelRow], values_[levelRow]),
                                MarkerAxis::Undecided};
        return;
    }
    // A double click writes the default at once and starts no drag.
    const std::optional<ValueChange> reset =
        gestures.press(layout_, values_, x, y, static_cast<unsigned long>(now.count()), modifiers.control);
    if (reset) {
        holdAfterChange(reset->row, now);
        apply(reset);
    }
    pressedRow = gestures.activeRow();
    if (pressedRow)
        host.beginGesture(*pressedRow);
    redraw = true;
}

void WindowRules::release(PointerButton button, double x, double y, WindowTime now)
{
    if (button != PointerButton::Main)
        return;
    if (markerGrab) {
        if (markerGrab->axis != MarkerAxis::Undecided)
            host.endGesture(markerGrab->row());
        markerGrab.reset();
        redraw = true;
        return;
    }
    // A click's step or reset is held on after the press lets go.
    const std::optional<ValueChange> click = gestures.release(values_, x, y);
    if (click) {
        holdAfterChange(click->row, now);
        apply(click);
    }
    if (pressedRow)
        host.endGesture(*pressedRow);
    pressedRow.reset();
    redraw = true;
}

void WindowRules::move(double x, double y, Modifiers modifiers, WindowTime now)
{
    pointer = {x, y};
    pointerRestsSince = now;
    tooltipWaitsForMotion = false;
    hideTooltip();
    if (markerGrab)
        dragMarker(x, y);
    else
        apply(gestures.motion(x, y, fine(modifiers)));
}

void WindowRules::enter(double x, double y, WindowTime now)
{
    pointer = {x, y};
    pointerRestsSince = now;
}

void WindowRules::leave()
{
    pointer.reset();
    hideTooltip();
}

void WindowRules::key(KeyName name, std::string_view text, Modifiers modifiers, WindowTime now)
{
    if (!entry_.isOpen()) {
        // Return over a control opens the field on it; other keys are the
        // host's.
        if (name == KeyName::Enter && pointer)
            if (const std::optional<std::size_t> row = controlAt(layout_, pointer->first, pointer->second))
                openField(*row);
        return;
    }
    switch (name) {
    case KeyName::Enter:
        commitField(now);
        break;
    case KeyName::Escape:
        closeField();
        break;
    case KeyName::Backspace:
        entry_.erase();
        break;
    case KeyName::Other:
        if (!text.empty() && !modifiers.control && !modifiers.alt)
            entry_.type(text);
        break;
    }
    redraw = true;
}

void WindowRules::advance(WindowTime now)
{
    takeReportsIfPlayed();
    glide(now);
    endHoldsDue(now);
    showTooltipIfRested(now);
}

std::vector<WindowAction> WindowRules::takeActions()
{
    return std::exchange(actions, {});
}

bool WindowRules::takeRedraw()
{
    return std::exchange(redraw, false);
}

void WindowRules::wheel(double x, double y, int notchesUp, Modifiers modifiers, WindowTime now)
{
    const std::optional<std::size_t> row = controlAt(layout_, x, y);
    if (!row)
        return;
    holdAfterChange(*row, now);
    apply(gestures.wheel(layout_, values_, x, y, notchesUp, fine(modifiers)));
}

// The marker moves one thing, chosen by the drag's first few pixels, and by
// how far the pointer has gone since the press, not by where it is: a head
// grabbed off its centre does not jump to the pointer.
void WindowRules::dragMarker(double x, double y)
{
    MarkerGrab& grabbed = *markerGrab;
    const double across = x - grabbed.pressX;
    const double up = grabbed.pressY - y;
    if (grabbed.axis == MarkerAxis::Undecided) {
        if (std::max(std::fabs(across), std::fabs(up)) < markerAxisPixels)
            return;
        grabbed.axis = std::fabs(across) >= std::fabs(up) ? MarkerAxis::Time : MarkerAxis::Level;
        host.beginGesture(grabbed.row());
    }
    const TimelinePlot& plot = grabbed.plot;
    const MarkerDragTarget target = markerDragTarget(timelineBeats(values_), grabbed.tap,
                                                     grabbed.startBeats + across * plot.spanBeats / plot.area.width,
                                                     grabbed.startShare + up / plot.area.height);
    const ValueChange change{grabbed.row(), grabbed.axis == MarkerAxis::Time ? target.timeValue : target.level};
    if (values_[change.row] != change.value)
        apply(change);
}

std::optional<std::size_t> WindowRules::markerUnder(double x, double y) const
{
    if (!drawnTimeline || controlAt(layout_, x, y))
        return std::nullopt;
    return markerAt(*drawnTimeline, x, y);
}

void WindowRules::openField(std::size_t row)
{
    hideTooltip();
    entry_.open(row, values_);
    actions.push_back({WindowAction::Kind::OpenField, row, 0.0f});
    redraw = true;
}

void WindowRules::closeField()
{
    entry_.close();
    tooltipWaitsForMotion = true;
    actions.push_back({WindowAction::Kind::CloseField, 0, 0.0f});
    redraw = true;
}

void WindowRules::commitField(WindowTime now)
{
    const std::optional<std::vector<ValueChange>> changes = entry_.commit(values_);
    if (!changes)
        return; // refused: the field stays open and says so
    // A pitch sets a note and an octave: both are held while both change.
    for (const ValueChange& change : *changes)
        holdAfterChange(change.row, now);
    for (const ValueChange& change : *changes)
        apply(change);
    closeField();
}

void WindowRules::apply(std::optional<ValueChange> change)
{
    if (!change)
        return;
    // While the host's tempo stands in for Tempo, a change still goes to the
    // parameter, which holds again once the transport gives no tempo; the
    // control keeps showing the tempo that plays.
    if (!showsHostTempo(shownReports, change->row))
        values_[change->row] = change->value;
    host.write(change->row, change->value);
    redraw = true;
}

void WindowRules::holdAfterChange(std::size_t row, WindowTime now)
{
    if (!heldUntil[row])
        host.beginGesture(row);
    heldUntil[row] = now + gestureHold;
}

void WindowRules::endHoldsDue(WindowTime now)
{
    for (std::size_t row = 0; row < heldUntil.size(); ++row)
        if (heldUntil[row] && now >= *heldUntil[row]) {
            heldUntil[row].reset();
            host.endGesture(row);
        }
}

void WindowRules::showTooltipIfRested(WindowTime now)
{
    if (tooltip_ || tooltipWaitsForMotion || !pointer || pressedRow || markerGrab || entry_.isOpen() ||
        now - pointerRestsSince < tooltipDelay)
        return;
    if (const std::optional<std::size_t> row = controlAt(layout_, pointer->first, pointer->second)) {
        tooltip_ = Tooltip{*row, pointer->first, pointer->second};
        redraw = true;
    }
}

void WindowRules::hideTooltip()
{
    if (tooltip_)
        redraw = true;
    tooltip_.reset();
}

// Moves the timeline's markers a step towards where the values put them.
void WindowRules::glide(WindowTime now)
{
    const double elapsed = std::chrono::duration<double>(now - lastGlide).count();
    lastGlide = now;
    const TimelineBeats next = glideTowards(shown, timelineBeats(values_), elapsed);
    if (next.taps != shown.taps || next.feedbackHead != shown.feedbackHead) {
        shown = next;
        redraw = true;
    }
}

// Reports arrive port by port; what they say together is judged once they
// are in, and shown only if the plug-in can have played it.
void WindowRules::takeReportsIfPlayed()
{
    if (!std::exchange(reportsArrived, false) || !playedByThePlugin(incomingReports))
        return;
    shownReports = incomingReports;
    redraw = true;
}

} // namespace tessavane::ui

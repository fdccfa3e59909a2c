#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/drag.h"
#include "ui/draw_overlay.h"
#include "ui/host_controls.h"
#include "ui/layout.h"
#include "ui/reported_values.h"
#include "ui/text_entry.h"
#include "ui/timeline.h"
#include "ui/timeline_scene.h"
#include "words/control_values.h"

namespace tessavane::ui {

// Time as the window counts it: since it opened.
using WindowTime = std::chrono::milliseconds;

// A one-shot change (a click's step, a double click's default, a wheel
// notch, a typed value) keeps its control held this long after its last
// write: a host recording touches records only while a gesture is open and
// time passes, so a gesture that ends with its write leaves nothing there.
// Another such change on the control within this time extends the hold, so
// a run of wheel notches or clicks is one gesture.
inline constexpr WindowTime gestureHold{400};
// A tooltip shows once the pointer has rested this long over a control.
inline constexpr WindowTime tooltipDelay{700};
// A marker dragged this far, across or up and down, has chosen what it moves:
// its tap's time when the drag leans sideways, its level when it leans up or
// down. Until then, and for a press that never gets this far, it moves
// nothing.
inline constexpr double markerAxisPixels = 4.0;

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};

// The buttons the window tells apart: the main one (drags, clicks), the
// menu one (opens the field) and the wheel's two directions.
enum class PointerButton { Main, Menu, WheelUp, WheelDown, Other };

enum class KeyName { Enter, Escape, Backspace, Other };

// What the window asks of the host and of the display: a control written, a
// control taken hold of or let go (nested gestures already folded into
// plain pairs), the field opened over a control (it wants the keyboard) or
// closed (the keyboard goes back).
struct WindowAction {
    enum class Kind { Write, Grab, LetGo, OpenField, CloseField };
    Kind kind;
    std::size_t row; // unused by CloseField
    float value;     // Write's only
};

// The window's state and rules apart from any display: what a press, a
// drag, a wheel notch, a key or the passing of time does to the controls and
// what it asks of the host. The display's side turns its events into these
// calls, carries out the actions and paints what this holds.
class WindowRules {
public:
    explicit WindowRules(const Layout& layout);
    // Its host record calls back into it.
    WindowRules(const WindowRules&) = delete;
    WindowRules& operator=(const WindowRules&) = delete;

    // From the host: no change is written back.
    void setControl(std::size_t row, float value);
    void setReported(std::uint32_t port, float value);
    void setTempoSource(TempoSource source);

    void resize(const Layout& layout);
    // Where the last frame put the timeline's markers, for presses on them.
    void timelineDrawn(const TimelineScene& scene);

    void press(PointerButton button, double x, double y, Modifiers modifiers, WindowTime now);
    void release(PointerButton button, double x, double y, WindowTime now);
    void move(double x, double y, Modifiers modifiers, WindowTime now);
    void enter(double x, double y, WindowTime now);
    void leave();
    // `text` is what the key types, if anything.
    void key(KeyName name, std::string_view text, Modifiers modifiers, WindowTime now);
    // Time passing: holds end, tooltips show, the timeline glides.
    void advance(WindowTime now);

    // What has followed since the last call, in order; and whether anything
    // shown has changed.
    std::vector<WindowAction> takeActions();
    bool takeRedraw();

    const Layout& layout() const { return layout_; }
    const ControlValues& values() const { return values_; }
    // What the plug-in has reported, as shown: nothing until it has reported
    // something it can have played, then the last such report.
    const ReportedValues& reported() const { return shownReports; }
    const TimelineBeats& shownBeats() const { return shown; }
    const TextEntry& entry() const { return entry_; }
    std::optional<Tooltip> tooltip() const { return tooltip_; }
    // The control a drag holds, shown as active.
    std::optional<std::size_t> activeRow() const { return gestures.activeRow(); }

private:
    // A press on a timeline marker, until its release.
    enum class MarkerAxis { Undecided, Time, Level };
    struct MarkerGrab {
        std::size_t tap;
        double pressX;
        double pressY;
        TimelinePlot plot; // as drawn at the press, so the drag's scale holds
        double startBeats; // the tap's place by its values
        double startShare; // its Level's share of the range
        MarkerAxis axis;

        // The control the drag moves, once its axis is chosen.
        std::size_t row() const { return tapControlRow(tap, axis == MarkerAxis::Time ? TapTime : TapLevel); }
    };

    void pressMain(double x, double y, Modifiers modifiers, WindowTime now);
    void wheel(double x, double y, int notchesUp, Modifiers modifiers, WindowTime now);
    void dragMarker(double x, double y);
    std::optional<std::size_t> markerUnder(double x, double y) const;
    void openField(std::size_t row);
    void closeField();
    void commitField(WindowTime now);
    void apply(std::optional<ValueChange> change);
    void holdAfterChange(std::size_t row, WindowTime now);
    void endHoldsDue(WindowTime now);
    void showTooltipIfRested(WindowTime now);
    void hideTooltip();
    void glide(WindowTime now);
    void takeReportsIfPlayed();
    void followControl(std::size_t row);

    Layout layout_;
    ControlValues values_ = defaultControlValues();
    ReportedValues incomingReports;
    ReportedValues shownReports;
    bool reportsArrived = false;
    TimelineBeats shown = timelineBeats(values_);
    WindowTime lastGlide{0};
    std::optional<TimelineScene> drawnTimeline;
    PointerGestures gestures;
    std::optional<std::size_t> pressedRow; // held by a press until its release
    std::optional<MarkerGrab> markerGrab;
    // Writes and gestures as the host is to see them, nested gestures folded
    // into plain pairs, recorded as actions.
    HostControls host;
    std::array<std::optional<WindowTime>, controlCount> heldUntil{};
    TextEntry entry_;
    std::optional<std::pair<double, double>> pointer; // where it rests, for Return and the tooltip
    WindowTime pointerRestsSince{0};
    std::optional<Tooltip> tooltip_;
    bool tooltipWaitsForMotion = false; // after a press, until the pointer moves
    std::vector<WindowAction> actions;
    bool redraw = true;
};

} // namespace tessavane::ui

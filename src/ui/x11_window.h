#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <X11/Xlib.h>
#include <cairo.h>

#include "ui/drag.h"
#include "ui/draw.h"
#include "ui/draw_overlay.h"
#include "ui/host_controls.h"
#include "ui/layout.h"
#include "ui/reported_values.h"
#include "ui/text_entry.h"
#include "ui/timeline.h"
#include "ui/window_size.h"
#include "words/control_values.h"

namespace tessavane::ui {

// The plug-in window on its own X display connection: it draws the controls
// with cairo and turns pointer and key input into control changes, each
// inside a gesture the host is told of. Everything runs in the caller's
// thread when it calls processEvents; nothing is drawn unless the window
// was exposed, resized, or something it shows changed.
//
// Keys: the window selects key presses only while its entry field is open,
// and takes the keyboard focus only then. At any other time a key pressed
// over it goes on to the host's window, so the host keeps its shortcuts
// (the space bar that starts the transport). Hosts that forward their key
// presses to the window send them as synthetic events to the window's
// creator, which arrive whether selected or not: of those only Return is
// used, to open the field on the control under the pointer.
class X11Window {
public:
    // A child of `parent`, or with no parent a top-level window that shows
    // itself only on show(). Null when no display can be opened or the
    // parent does not exist. Its size is the design's at `scaleFactor`,
    // made smaller where that would not fit the screen's work area
    // (windowSizeFor).
    static std::unique_ptr<X11Window> open(std::optional<Window> parent, double scaleFactor, HostControls host);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    Window id() const { return window; }
    int width() const { return pixelWidth; }
    int height() const { return pixelHeight; }

    // A value from the host; no change is written back.
    void setControl(std::size_t row, float value);

    // A value from one of the plug-in's output ports: what plays.
    void setReported(std::uint32_t port, float value);

    // Whether the Tempo control's value is the host's tempo, which stands in
    // for the parameter while the host's transport gives one.
    void setTempoSource(TempoSource source);

    // Handles what the display has sent and redraws if needed. False once a
    // top-level window was closed by its user.
    bool processEvents();

    void show();
    void hide();

private:
    X11Window(Display* display, Window window, std::optional<Window> parent, int width, int height, int minimumWidth,
              int minimumHeight, HostControls host);
    void handle(const XEvent& event);
    void pointerPress(const XButtonEvent& event);
    void pointerRelease(const XButtonEvent& event);
    void pointerMotion(const XMotionEvent& event);
    void wheel(const XButtonEvent& event, int notchesUp);
    void endWheelBurst();
    void keyPress(XKeyEvent event);
    void openField(std::size_t row);
    void closeField();
    void commitField();
    void apply(std::optional<ValueChange> change);
    void advanceTimers();
    void hideTooltip();
    std::optional<std::size_t> markerPressed(double x, double y) const;
    void dragMarker(std::size_t tap, double x, double y);
    void resized(int width, int height);
    void fillParent();
    void advanceGlide();
    void redraw();

    Display* display;
    Window window;
    std::optional<Window> parent;
    std::optional<std::pair<int, int>> parentSize;
    Atom deleteWindow;
    int pixelWidth;
    int pixelHeight;
    cairo_surface_t* surface;
    HostControls host;
    ControlValues values = defaultControlValues();
    ReportedValues reported;
    TimelineBeats shown = timelineBeats(values);
    std::chrono::steady_clock::time_point lastGlideStep;
    Layout layout;
    PointerGestures gestures;
    std::optional<std::size_t> pressedRow; // held by a press until its release
    // A run of wheel notches on one control is one gesture, ended once the
    // wheel rests.
    std::optional<std::size_t> wheelRow;
    std::chrono::steady_clock::time_point lastWheel;
    TextEntry entry;
    Window focusBeforeField = None;
    int focusRevertBeforeField = RevertToParent;
    // Where the pointer rests, for Return and the tooltip.
    std::optional<std::pair<double, double>> pointer;
    std::chrono::steady_clock::time_point pointerRestsSince;
    std::optional<Tooltip> tooltip;
    bool tooltipWaitsForMotion = false;         // after a press, until the pointer moves
    std::optional<TimelineScene> drawnTimeline; // where the last frame put the markers
    std::optional<std::size_t> draggedMarker;
    bool needsRedraw = true;
    bool mapped = false;
    bool closed = false;
    bool destroyed = false; // with the host's container, before cleanup
};

} // namespace tessavane::ui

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

#include "ui/control_values.h"
#include "ui/drag.h"
#include "ui/draw.h"
#include "ui/layout.h"
#include "ui/reported_values.h"
#include "ui/timeline.h"

namespace tessavane::ui {

// The plug-in window on its own X display connection: it draws the controls
// with cairo and turns pointer input into control changes. Everything runs
// in the caller's thread when it calls processEvents; nothing is drawn
// unless the window was exposed, resized, or something it shows changed.
class X11Window {
public:
    using WriteControl = std::function<void(std::size_t row, float value)>;

    // A child of `parent`, or with no parent a top-level window that shows
    // itself only on show(). Null when no display can be opened or the
    // parent does not exist.
    static std::unique_ptr<X11Window> open(std::optional<Window> parent, double scaleFactor, WriteControl write);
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

    // Handles what the display has sent and redraws if needed. False once a
    // top-level window was closed by its user.
    bool processEvents();

    void show();
    void hide();

private:
    X11Window(Display* display, Window window, std::optional<Window> parent, int width, int height, WriteControl write);
    void handle(const XEvent& event);
    void pointerPress(const XButtonEvent& event);
    void apply(std::optional<ValueChange> change);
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
    WriteControl write;
    ControlValues values = defaultControlValues();
    ReportedValues reported;
    TimelineBeats shown = timelineBeats(values);
    std::chrono::steady_clock::time_point lastGlideStep;
    Layout layout;
    PointerGestures gestures;
    std::optional<TimelineScene> drawnTimeline; // where the last frame put the markers
    std::optional<std::size_t> draggedMarker;
    bool needsRedraw = true;
    bool mapped = false;
    bool closed = false;
    bool destroyed = false; // with the host's container, before cleanup
};

} // namespace tessavane::ui

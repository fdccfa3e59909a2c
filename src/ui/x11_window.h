#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <cairo.h>

#include "params/report_snapshot.h"
#include "ui/host_controls.h"
#include "ui/reported_values.h"
#include "ui/window_rules.h"
#include "ui/window_size.h"
#include "words/control_values.h"

namespace tessavane::ui {

// The plug-in window on its own X display connection: it hands pointer and
// key input to the window's rules (WindowRules), carries out what they ask
// of the host and the display, and draws what they hold with cairo. Everything runs in the caller's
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

    // Whether a display can be opened at all, for a host asking before it
    // hands over a container.
    static bool displayAvailable();

    Window id() const { return window; }
    int width() const { return pixelWidth; }
    // The display connection's file descriptor, for a host's run loop to
    // watch: when it is readable, processEvents has events to handle.
    int connection() const { return ConnectionNumber(display); }
    int height() const { return pixelHeight; }
    // The server's size of the window, which a resize has already changed
    // when the window itself has not yet heard of it; the last size it
    // heard of when the server cannot say (its container is gone).
    std::pair<int, int> serverSize() const;

    // What a host that embeds or owns the window asks of it. Requests
    // about a window the host may have destroyed with its container are
    // answered inside the window's one error trap and never end the host's
    // process.
    void resize(int width, int height);
    // A top-level window stays above the host's window `owner`; false for
    // an embedded one.
    bool setTransientFor(Window owner);
    // XEmbed's _XEMBED_INFO: the protocol version (0) and whether the
    // window wants to be mapped, which embedders that follow the protocol
    // obey. Only an embedded window carries it.
    void setEmbeddedMapped(bool wanted);

    // A value from the host; no change is written back.
    void setControl(std::size_t row, float value);

    // A value from one of the plug-in's output ports: what plays.
    void setReported(std::uint32_t port, float value);

    // Whether the Tempo control's value is the host's tempo, which stands in
    // for the parameter while the host's transport gives one.
    void setTempoSource(TempoSource source);

    // Everything a door with the values in one place shows at once: every
    // control's value and what the audio thread last reported, as the LV2
    // window has them from its ports. The tempo shown is the one the engine
    // follows, the host's while its transport gives one. Before the first
    // report (none yet) the window shows the controls alone.
    void showParameters(const ControlValues& controls, const std::optional<ReportSnapshot>& report);

    // Handles what the display has sent and redraws if needed. False once a
    // top-level window was closed by its user.
    bool processEvents();

    void show();
    void hide();

private:
    X11Window(Display* display, Window window, std::optional<Window> parent, int width, int height, int minimumWidth,
              int minimumHeight, HostControls host);
    void handle(const XEvent& event);
    void keyPress(XKeyEvent event);
    void carryOut(const std::vector<WindowAction>& actions);
    void takeKeyboard();
    void giveKeyboardBack();
    void resized(int width, int height);
    void fillParent();
    WindowTime now() const;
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
    WindowRules rules;
    std::chrono::steady_clock::time_point openedAt = std::chrono::steady_clock::now();
    Window focusBeforeField = None;
    int focusRevertBeforeField = RevertToParent;
    bool needsRedraw = true;
    bool mapped = false;
    bool closed = false;
    bool destroyed = false; // with the host's container, before cleanup
};

} // namespace tessavane::ui

#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "words/control_values.h"

namespace tessavane::ui {

// The window's way to the host: it writes control values and tells the host
// when the user takes hold of a control and lets it go, so that a host
// recording automation in a "touch" mode records the writes in between and
// does not play its lane back over the control meanwhile.
//
// Gestures nest per control: a control held by two gestures at once (a wheel
// burst during a drag, a marker drag that moves a level being dragged) is
// reported held at the first begin and let go at the last end, so the host
// always sees plain begin/end pairs.
class HostControls {
public:
    using Write = std::function<void(std::size_t row, float value)>;
    // `grabbed` true when the user takes hold of the control, false when
    // the user lets it go. May be empty: the host offers no such call.
    using Touch = std::function<void(std::size_t row, bool grabbed)>;

    HostControls(Write write, Touch touch);

    void write(std::size_t row, float value) const;
    void beginGesture(std::size_t row);
    void endGesture(std::size_t row);
    // Lets go of everything still held, as when the window goes away.
    void endAllGestures();

    bool held(std::size_t row) const { return row < holds.size() && holds[row] > 0; }

private:
    Write writeValue;
    Touch touch;
    std::array<int, controlCount> holds{};
};

} // namespace tessavane::ui

/*
 * Forwards control writes to the host and counts the holds on each row, so that nested gestures
 * reach it as one; rows outside the table are ignored.
 */
#include "ui/host_controls.h"

#include <utility>

namespace tessavane::ui {

HostControls::HostControls(Write write, Touch touch_) : writeValue(std::move(write)), touch(std::move(touch_))
{
}

void HostControls::write(std::size_t row, float value) const
{
    if (row < holds.size())
        writeValue(row, value);
}

void HostControls::beginGesture(std::size_t row)
{
    if (row >= holds.size())
        return;
    // The count rises even without a touch callback, so held() stays correct.
    if (holds[row]++ == 0 && touch)
        touch(row, true);
}

void HostControls::endGesture(std::size_t row)
{
    if (row >= holds.size() || holds[row] == 0)
        return;
    if (--holds[row] == 0 && touch)
        touch(row, false);
}

void HostControls::endAllGestures()
{
    for (std::size_t row = 0; row < holds.size(); ++row)
        while (held(row))
            endGesture(row);
}

} // namespace tessavane::ui

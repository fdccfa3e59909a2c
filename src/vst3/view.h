#pragma once

// The plug-in view: the same X11 window the other builds show, embedded in
// the host's X11EmbedWindowID. Its X events and its redraws run through the
// host's run loop, reached through the plug-in frame: a handler on the
// window's display connection and a timer. The plug-in starts no thread.
// What the user moves goes to the host as begin, perform and end edit.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include <travesty/view.h>

#include "params/control_table.h"
#include "ui/x11_window.h"
#include "vst3/instance.h"

namespace tessavane::vst3 {

class View {
public:
    // The view with the host's one reference, or null without memory.
    static v3_plugin_view** create(Instance& owner);

    v3_result queryInterface(const v3_tuid iid, void** object);
    std::uint32_t ref();
    std::uint32_t unref();

    v3_result attached(void* parent, const char* platformType);
    v3_result removed();
    v3_result size(v3_view_rect& rect) const;
    v3_result onSize(const v3_view_rect& rect);
    v3_result setFrame(v3_plugin_frame** frame);
    v3_result setContentScale(float factor);
    void onHostEvent();

private:
    explicit View(Instance& owner);
    ~View();
    void showParameters();
    void write(std::size_t row, float value);
    void touch(std::size_t row, bool grabbed);
    void startRunLoop();
    void stopRunLoop();

    Face<View> viewFace;
    Face<View> scaleFace;
    Face<View> timerFace;
    Face<View> eventFace;
    std::atomic<std::uint32_t> references{1};
    Instance& owner;
    v3_plugin_frame** frame = nullptr;
    v3_run_loop** runLoop = nullptr;
    bool timerRegistered = false;
    bool handlerRegistered = false;
    double scale = 1.0;
    std::unique_ptr<ui::X11Window> window;
    // The controls the user holds, as the host heard of them.
    std::array<bool, controlCount> editing{};
};

} // namespace tessavane::vst3

#include "vst3/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ui/layout.h"
#include "ui/window_size.h"

namespace tessavane::vst3 {
namespace {

// About 33 frames a second: glides and drags look smooth, and an idle
// window costs the host's main thread next to nothing.
constexpr std::uint64_t timerPeriodMs = 30;

// The window draws its design scaled uniformly: the size the host asks for
// is fitted to the design's proportions, no smaller than the least.
v3_view_rect fittedSize(const v3_view_rect& asked)
{
    const auto dimension = [](std::int32_t from, std::int32_t to) {
        return static_cast<std::uint32_t>(std::max(to - from, 0));
    };
    const ui::PixelSize size =
        ui::adjustedWindowSize(dimension(asked.left, asked.right), dimension(asked.top, asked.bottom));
    return {asked.left, asked.top, asked.left + static_cast<std::int32_t>(size.width),
            asked.top + static_cast<std::int32_t>(size.height)};
}

View& viewOf(void* self)
{
    return ownerOf<View>(self);
}

v3_result V3_API query(void* self, const v3_tuid iid, void** object)
{
    return viewOf(self).queryInterface(iid, object);
}
std::uint32_t V3_API ref(void* self)
{
    return viewOf(self).ref();
}
std::uint32_t V3_API unref(void* self)
{
    return viewOf(self).unref();
}
constexpr v3_funknown unknown{query, ref, unref};

const v3_plugin_view_cpp viewTable{
    unknown,
    {
        [](void*, const char* type) -> v3_result {
            return type != nullptr && std::strcmp(type, V3_VIEW_PLATFORM_TYPE_X11) == 0 ? V3_TRUE : V3_FALSE;
        },
        [](void* self, void* parent, const char* type) { return viewOf(self).attached(parent, type); },
        [](void* self) { return viewOf(self).removed(); },
        // The window reads the pointer and the keys from the display itself.
        [](void*, float) -> v3_result { return V3_FALSE; },
        [](void*, std::int16_t, std::int16_t, std::int16_t) -> v3_result { return V3_FALSE; },
        [](void*, std::int16_t, std::int16_t, std::int16_t) -> v3_result { return V3_FALSE; },
        [](void* self, v3_view_rect* rect) { return rect == nullptr ? V3_INVALID_ARG : viewOf(self).size(*rect); },
        [](void* self, v3_view_rect* rect) { return rect == nullptr ? V3_INVALID_ARG : viewOf(self).onSize(*rect); },
        [](void*, v3_bool) -> v3_result { return V3_OK; },
        [](void* self, v3_plugin_frame** frame) { return viewOf(self).setFrame(frame); },
        [](void*) -> v3_result { return V3_TRUE; },
        [](void*, v3_view_rect* rect) -> v3_result {
            if (rect == nullptr)
                return V3_INVALID_ARG;
            *rect = fittedSize(*rect);
            return V3_OK;
        },
    },
};

const v3_plugin_view_content_scale_cpp scaleTable{
    unknown,
    {[](void* self, float factor) { return viewOf(self).setContentScale(factor); }},
};

const v3_timer_handler_cpp timerTable{unknown, {[](void* self) { viewOf(self).onHostEvent(); }}};

const v3_event_handler_cpp eventTable{unknown, {[](void* self, int) { viewOf(self).onHostEvent(); }}};

} // namespace

v3_plugin_view** View::create(Instance& owner)
{
    auto* view = new (std::nothrow) View(owner);
    return view == nullptr ? nullptr : reinterpret_cast<v3_plugin_view**>(&view->viewFace);
}

View::View(Instance& owner_)
    : viewFace{&viewTable, this}, scaleFace{&scaleTable, this}, timerFace{&timerTable, this}, eventFace{&eventTable,
                                                                                                        this},
      owner(owner_)
{
    owner.ref();
}

View::~View()
{
    removed();
    owner.unref();
}

v3_result View::queryInterface(const v3_tuid iid, void** object)
{
    if (object == nullptr)
        return V3_INVALID_ARG;
    const struct {
        const std::uint8_t* iid;
        Face<View>* face;
    } faces[] = {
        {v3_funknown_iid, &viewFace},
        {v3_plugin_view_iid, &viewFace},
        {v3_plugin_view_content_scale_iid, &scaleFace},
        {v3_timer_handler_iid, &timerFace},
        {v3_event_handler_iid, &eventFace},
    };
    for (const auto& entry : faces)
        if (v3_tuid_match(iid, entry.iid)) {
            ref();
            *object = entry.face;
            return V3_OK;
        }
    *object = nullptr;
    return V3_NO_INTERFACE;
}

std::uint32_t View::ref()
{
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t View::unref()
{
    const std::uint32_t left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// The window runs on the host's run loop, which comes through the frame.
// Hosts give the frame before attaching the view, some after: the window
// is driven from whenever both are there.
v3_result View::setFrame(v3_plugin_frame** newFrame)
{
    if (newFrame != frame)
        stopRunLoop();
    frame = newFrame;
    startRunLoop();
    return V3_OK;
}

v3_result View::attached(void* parent, const char* platformType)
{
    if (window || parent == nullptr || platformType == nullptr ||
        std::strcmp(platformType, V3_VIEW_PLATFORM_TYPE_X11) != 0)
        return V3_FALSE;
    window = ui::X11Window::open(static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent)), scale,
                                 ui::HostControls([this](std::size_t row, float value) { write(row, value); },
                                                  [this](std::size_t row, bool grabbed) { touch(row, grabbed); }));
    if (!window)
        return V3_FALSE;
    startRunLoop();
    showParameters();
    window->setEmbeddedMapped(true);
    window->show();
    return V3_OK;
}

void View::startRunLoop()
{
    if (!window || frame == nullptr || runLoop != nullptr)
        return;
    v3_run_loop** loop = nullptr;
    if (v3_cpp_obj_query_interface(frame, v3_run_loop_iid, &loop) != V3_OK || loop == nullptr)
        return;
    runLoop = loop;
    handlerRegistered = v3_cpp_obj(runLoop)->register_event_handler(
                            runLoop, reinterpret_cast<v3_event_handler**>(&eventFace), window->connection()) == V3_OK;
    timerRegistered = v3_cpp_obj(runLoop)->register_timer(runLoop, reinterpret_cast<v3_timer_handler**>(&timerFace),
                                                          timerPeriodMs) == V3_OK;
}

void View::stopRunLoop()
{
    if (runLoop == nullptr)
        return;
    if (handlerRegistered)
        v3_cpp_obj(runLoop)->unregister_event_handler(runLoop, reinterpret_cast<v3_event_handler**>(&eventFace));
    if (timerRegistered)
        v3_cpp_obj(runLoop)->unregister_timer(runLoop, reinterpret_cast<v3_timer_handler**>(&timerFace));
    handlerRegistered = timerRegistered = false;
    v3_cpp_obj_unref(runLoop);
    runLoop = nullptr;
}

// Gestures still open end with the window, so the host's stream of edits
// stays balanced.
v3_result View::removed()
{
    stopRunLoop();
    for (std::size_t row = 0; row < controlCount; ++row)
        if (editing[row])
            touch(row, false);
    window.reset();
    return V3_OK;
}

// The server's size of the window, which a resize has already changed when
// the window itself has not yet heard of it; before it is made, the
// design's at the host's scale.
v3_result View::size(v3_view_rect& rect) const
{
    rect = {0, 0, static_cast<std::int32_t>(std::lround(ui::designWidth * scale)),
            static_cast<std::int32_t>(std::lround(ui::designHeight * scale))};
    if (window) {
        const auto [width, height] = window->serverSize();
        rect.right = width;
        rect.bottom = height;
    }
    return V3_OK;
}

v3_result View::onSize(const v3_view_rect& rect)
{
    const std::int32_t width = rect.right - rect.left;
    const std::int32_t height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return V3_INVALID_ARG;
    if (!window)
        return V3_OK;
    window->resize(width, height);
    return V3_OK;
}

// Before the window is made it is made at this scale; once it is, the
// host is asked for the size the design has at it.
v3_result View::setContentScale(float factor)
{
    if (!std::isfinite(factor) || !(factor > 0.0f))
        return V3_INVALID_ARG;
    // Hosts tell the scale again when nothing changed: the size the user
    // gave the window stays.
    if (factor == scale)
        return V3_OK;
    scale = factor;
    if (window && frame != nullptr) {
        v3_view_rect rect{0, 0, static_cast<std::int32_t>(std::lround(ui::designWidth * scale)),
                          static_cast<std::int32_t>(std::lround(ui::designHeight * scale))};
        v3_cpp_obj(frame)->resize_view(frame, reinterpret_cast<v3_plugin_view**>(&viewFace), &rect);
    }
    return V3_OK;
}

void View::onHostEvent()
{
    if (!window)
        return;
    showParameters();
    window->processEvents();
}

// What the host set and what the audio thread last reported of what plays,
// as the LV2 window has them from its ports.
void View::showParameters()
{
    window->showParameters(owner.controllerValues(), owner.reports().read());
}

// A change the user made, inside the gesture the window opened for it or,
// made without one (a typed value), inside one of its own.
void View::write(std::size_t row, float value)
{
    const bool open = editing[row];
    if (!open)
        owner.beginEdit(row);
    owner.performEdit(row, value);
    if (!open)
        owner.endEdit(row);
}

void View::touch(std::size_t row, bool grabbed)
{
    if (editing[row] == grabbed)
        return;
    editing[row] = grabbed;
    if (grabbed)
        owner.beginEdit(row);
    else
        owner.endEdit(row);
}

} // namespace tessavane::vst3

// The LV2 boundary of the plug-in window: the host instantiates it, feeds it
// control values through port_event, drives it through the idle interface
// and receives the user's changes through write_function.

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "ui/x11_window.h"

namespace tessavane::ui {
namespace {

// The handle the host passes back to each callback. instantiate allocates it with new and cleanup
// deletes it, which destroys the window too. It is made after the window has opened, so the
// callbacks use the window without testing for null.
struct Instance {
    std::unique_ptr<X11Window> window;
};

// What the host offers, as pointers borrowed from its feature array. A feature the host leaves out
// stays null, or empty for the parent, and the code that uses it tests for that.
struct HostFeatures {
    std::optional<Window> parent;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2_Options_Option* options = nullptr;
    const LV2_URID_Map* map = nullptr;
};

HostFeatures hostFeatures(const LV2_Feature* const* features)
{
    HostFeatures found;
    // The array ends at a null pointer and carries no count. The array itself must not be null,
    // which instantiate checks before calling.
    for (const LV2_Feature* const* feature = features; *feature != nullptr; ++feature) {
        const char* uri = (*feature)->URI;
        void* data = (*feature)->data;
        // The parent's data is the X11 window id itself, stored in the pointer's bits, so it is
        // converted through an integer and not dereferenced.
        if (std::strcmp(uri, LV2_UI__parent) == 0 && data != nullptr)
            found.parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>(data));
        else if (std::strcmp(uri, LV2_UI__resize) == 0)
            found.resize = static_cast<const LV2UI_Resize*>(data);
        else if (std::strcmp(uri, LV2_UI__touch) == 0)
            found.touch = static_cast<const LV2UI_Touch*>(data);
        else if (std::strcmp(uri, LV2_OPTIONS__options) == 0)
            found.options = static_cast<const LV2_Options_Option*>(data);
        else if (std::strcmp(uri, LV2_URID__map) == 0)
            found.map = static_cast<const LV2_URID_Map*>(data);
    }
    return found;
}

// The host's scale factor for the user's display, if it gives one.
double scaleFactor(const HostFeatures& host)
{
    // Option keys are integers that the host's map assigns to URIs, so the options can't be
    // searched without the map.
    if (host.options == nullptr || host.map == nullptr)
        return 1.0;
    const LV2_URID scaleKey = host.map->map(host.map->handle, LV2_UI__scaleFactor);
    const LV2_URID floatType = host.map->map(host.map->handle, LV2_ATOM__Float);
    // An entry with key 0 ends the list. Type and size are checked before the value is read as a
    // float; an entry of another type is passed over, and the factor stays 1.0.
    for (const LV2_Options_Option* option = host.options; option->key != 0; ++option)
        if (option->key == scaleKey && option->type == floatType && option->size == sizeof(float) &&
            option->value != nullptr)
            return static_cast<double>(*static_cast<const float*>(option->value));
    return 1.0;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function writeFunction, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    // A null handle tells the host that the window could not be made. These tests come before
    // anything is created, so there is nothing to undo.
    if (pluginUri == nullptr || std::strcmp(pluginUri, TESSAVANE_URI) != 0 || writeFunction == nullptr ||
        widget == nullptr || features == nullptr)
        return nullptr;
    const HostFeatures host = hostFeatures(features);
    // Function and controller are captured by value because the user's changes come after this
    // call has returned. Format 0 marks the data as one plain float for the port.
    auto write = [writeFunction, controller](std::size_t row, float value) {
        writeFunction(controller, ControlTable[row].port, sizeof value, 0, &value);
    };
    HostControls::Touch touch;
    // The host's structure is copied into the closure, so later calls don't read it through the
    // feature array. Without the feature, touch stays an empty function.
    if (host.touch != nullptr && host.touch->touch != nullptr)
        touch = [hostTouch = *host.touch](std::size_t row, bool grabbed) {
            hostTouch.touch(hostTouch.handle, ControlTable[row].port, grabbed);
        };
    std::unique_ptr<X11Window> window =
        X11Window::open(host.parent, scaleFactor(host), HostControls(write, std::move(touch)));
    if (!window)
        return nullptr;
    // The size hints on the window tell hosts its size; one that offers the
    // older resize call is told through it as well.
    if (host.resize != nullptr && host.resize->ui_resize != nullptr)
        host.resize->ui_resize(host.resize->handle, window->width(), window->height());
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(window->id()));
    return new Instance{std::move(window)};
}

void cleanup(LV2UI_Handle handle)
{
    delete static_cast<Instance*>(handle);
}

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format,
               const void* buffer)
{
    // Format 0 with the size of a float is a plain control value. Events of other kinds are
    // dropped, so the copy below reads exactly the bytes it needs.
    if (format != 0 || bufferSize != sizeof(float) || buffer == nullptr)
        return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    // The controls occupy one unbroken run of ports, so subtracting its start gives the row. A
    // value for a port outside that run is passed on with its port number unchanged.
    X11Window& window = *static_cast<Instance*>(handle)->window;
    if (port >= firstControlPort && port < firstControlPort + controlCount)
        window.setControl(port - firstControlPort, value);
    else
        window.setReported(port, value);
}

int idle(LV2UI_Handle handle)
{
    // LV2 takes a result other than zero as a sign that the window has closed and idle calls
    // should stop, hence the inversion.
    return static_cast<Instance*>(handle)->window->processEvents() ? 0 : 1;
}

int show(LV2UI_Handle handle)
{
    static_cast<Instance*>(handle)->window->show();
    return 0;
}

int hide(LV2UI_Handle handle)
{
    static_cast<Instance*>(handle)->window->hide();
    return 0;
}

const void* extensionData(const char* uri)
{
    // The host keeps these pointers after the call returns, so the tables are static.
    static const LV2UI_Idle_Interface idleInterface{idle};
    static const LV2UI_Show_Interface showInterface{show, hide};
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &idleInterface;
    if (std::strcmp(uri, LV2_UI__showInterface) == 0)
        return &showInterface;
    return nullptr;
}

const LV2UI_Descriptor descriptor{TESSAVANE_UI_URI, instantiate, cleanup, portEvent, extensionData};

} // namespace
} // namespace tessavane::ui

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    // Hosts count up from 0 until they get null, so index 1 ends their search.
    return index == 0 ? &tessavane::ui::descriptor : nullptr;
}

// The plug-in window under a real X server (the test runs under xvfb-run):
// found through the bundle's description with lilv, loaded from its binary
// the way a host loads it, embedded in a window of the test's own, and
// played with real pointer events sent through XTest.

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lilv/lilv.h>

// After GoogleTest: Xlib defines macros (None, Bool) that its names would meet.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "support/cairo_caches.h"
#include "ui/drag.h"
#include "ui/draw.h"
#include "ui/layout.h"

namespace tessavane::ui {
namespace {

constexpr const char* pluginUri = "https://harlomind.org/harlomind/velmoraset/plugins/tessavane";

// The UI's binary, as a host finds it: the plug-in's ui:ui in the bundle.
std::string uiBinaryPath()
{
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, TESSAVANE_BUNDLE_DIR "/");
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, pluginUri);
    LilvNode* x11 = lilv_new_uri(world, LV2_UI__X11UI);
    std::string path;
    if (const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri)) {
        LilvUIs* uis = lilv_plugin_get_uis(plugin);
        LILV_FOREACH (uis, i, uis) {
            const LilvUI* ui = lilv_uis_get(uis, i);
            if (lilv_ui_is_a(ui, x11)) {
                char* file = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
                path = file;
                lilv_free(file);
            }
        }
        lilv_uis_free(uis);
    }
    lilv_node_free(x11);
    lilv_node_free(uri);
    lilv_node_free(bundle);
    lilv_world_free(world);
    return path;
}

class UridTable {
public:
    LV2_URID map(const char* uri)
    {
        for (std::size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    static LV2_URID callback(LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<UridTable*>(handle)->map(uri);
    }

private:
    std::vector<std::string> uris;
};

struct Write {
    std::uint32_t port;
    float value;
};

// The host's record of writes and touches in order: "+port" grabbed,
// "-port" let go, "port=value" written.
std::string writeEntry(std::uint32_t port, float value)
{
    char entry[48];
    std::snprintf(entry, sizeof entry, "%u=%g", port, static_cast<double>(value));
    return entry;
}

class EmbeddedWindow : public testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run under xvfb-run";
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
        const std::string path = uiBinaryPath();
        ASSERT_FALSE(path.empty()) << "no X11 UI in the bundle";
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(entry(1), nullptr);
        idleInterface = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        showInterface = static_cast<const LV2UI_Show_Interface*>(descriptor->extension_data(LV2_UI__showInterface));
        ASSERT_NE(idleInterface, nullptr);
        ASSERT_NE(showInterface, nullptr);
        // Every test starts with the keyboard following the pointer, as an
        // X server does with no window manager.
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 960, 600, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }

    void TearDown() override
    {
        if (handle != nullptr)
            descriptor->cleanup(handle);
        if (library != nullptr)
            dlclose(library);
        if (display != nullptr)
            XCloseDisplay(display);
    }

    // The features a host embedding the window offers.
    std::vector<const LV2_Feature*> features(bool withParent, float scale = 1.0f)
    {
        scaleFactor = scale;
        options[0] = {LV2_OPTIONS_INSTANCE,       0,           urids.map(LV2_UI__scaleFactor), sizeof(float),
                      urids.map(LV2_ATOM__Float), &scaleFactor};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))};
        std::vector<const LV2_Feature*> list{&mapFeature, &resizeFeature, &optionsFeature, &touchFeature};
        if (withParent)
            list.push_back(&parentFeature);
        list.push_back(nullptr);
        return list;
    }

    LV2UI_Handle open(const std::vector<const LV2_Feature*>& list, const char* uri = pluginUri)
    {
        return descriptor->instantiate(descriptor, uri, TESSAVANE_BUNDLE_DIR "/", &EmbeddedWindow::record, this,
                                       &widget, list.data());
    }

    static void record(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t format,
                       const void* buffer)
    {
        auto* self = static_cast<EmbeddedWindow*>(controller);
        EXPECT_EQ(size, sizeof(float));
        EXPECT_EQ(format, 0u);
        float value;
        std::memcpy(&value, buffer, sizeof value);
        self->writes.push_back({port, value});
        self->hostLog.push_back(writeEntry(port, value));
    }

    static void touch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed)
    {
        static_cast<EmbeddedWindow*>(handle)->hostLog.push_back((grabbed ? "+" : "-") + std::to_string(port));
    }

    static int resize(LV2UI_Feature_Handle handle, int width, int height)
    {
        static_cast<EmbeddedWindow*>(handle)->requestedSize = {width, height};
        return 0;
    }

    // Every control's default, as hosts send them after instantiating.
    void sendDefaults()
    {
        for (const ControlSpec& control : ControlTable)
            sendValue(control.port, control.defaultValue);
    }

    void sendValue(std::uint32_t port, float value) { descriptor->port_event(handle, port, sizeof value, 0, &value); }

    // Lets the window handle what the server has sent, for a while.
    void idleFor(std::chrono::milliseconds time)
    {
        XSync(display, False);
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_EQ(idleInterface->idle(handle), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    ::Window uiWindow() const { return static_cast<::Window>(reinterpret_cast<std::uintptr_t>(widget)); }

    // The centre (or another point) of a control, in root coordinates.
    std::pair<int, int> pointOf(std::size_t row, double across = 0.5, double down = 0.5)
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, uiWindow(), &attributes);
        const Rect r = layoutFor(attributes.width, attributes.height).controls[row];
        int rootX, rootY;
        ::Window child;
        XTranslateCoordinates(display, uiWindow(), DefaultRootWindow(display), static_cast<int>(r.x + r.width * across),
                              static_cast<int>(r.y + r.height * down), &rootX, &rootY, &child);
        return {rootX, rootY};
    }

    void moveTo(std::pair<int, int> point)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), point.first, point.second, CurrentTime);
        XSync(display, False);
        idleFor(std::chrono::milliseconds(20));
    }

    void button(unsigned int number, bool down)
    {
        XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
        XSync(display, False);
        idleFor(std::chrono::milliseconds(20));
    }

    // A press and release at a point, of the left button or another.
    void click(std::pair<int, int> point, unsigned int number = 1)
    {
        moveTo(point);
        button(number, true);
        button(number, false);
    }

    // Holds down or lets go a modifier key: Shift, Control.
    void modifier(KeySym symbol, bool down)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
        XSync(display, False);
    }
    void shift(bool down) { modifier(XK_Shift_L, down); }

    // A real key, pressed and released on the keyboard.
    void key(KeySym symbol)
    {
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        idleFor(std::chrono::milliseconds(20));
    }

    // The key that types a character, for those these tests type.
    static KeySym symbolOf(char c)
    {
        switch (c) {
        case ' ':
            return XK_space;
        case '-':
            return XK_minus;
        case '.':
            return XK_period;
        default:
            return XStringToKeysym(std::string(1, c).c_str());
        }
    }

    void typeKeys(const std::string& text)
    {
        for (const char c : text)
            key(symbolOf(c));
    }

    // A key press as hosts forward theirs: a synthetic event sent to the
    // window's creator.
    void forwardKey(KeySym symbol)
    {
        XKeyEvent press{};
        press.type = KeyPress;
        press.display = display;
        press.window = uiWindow();
        press.root = DefaultRootWindow(display);
        press.time = CurrentTime;
        press.same_screen = True;
        press.keycode = XKeysymToKeycode(display, symbol);
        XEvent event{};
        event.xkey = press;
        XSendEvent(display, uiWindow(), False, NoEventMask, &event);
        XSync(display, False);
        idleFor(std::chrono::milliseconds(20));
    }

    void forwardKeys(const std::string& text)
    {
        for (const char c : text)
            forwardKey(symbolOf(c));
    }

    ::Window focusedWindow()
    {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        return focused;
    }

    std::vector<unsigned long> snapshot()
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, uiWindow(), &attributes);
        XImage* image = XGetImage(display, uiWindow(), 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        std::vector<unsigned long> pixels;
        for (int y = 0; y < attributes.height; y += 2)
            for (int x = 0; x < attributes.width; x += 2)
                pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return pixels;
    }

    void drag(std::pair<int, int> from, const std::vector<int>& pixelsUp)
    {
        moveTo(from);
        button(1, true);
        int y = from.second;
        for (int up : pixelsUp) {
            y -= up;
            moveTo({from.first, y});
        }
        button(1, false);
    }

    void embedWithDefaults()
    {
        handle = open(features(true));
        ASSERT_NE(handle, nullptr);
        sendDefaults();
        idleFor(std::chrono::milliseconds(100));
        writes.clear();
        hostLog.clear();
    }

    std::vector<::Window> childrenOf(::Window window)
    {
        ::Window root, parentOf;
        ::Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, window, &root, &parentOf, &children, &count);
        std::vector<::Window> list(children, children + count);
        if (children != nullptr)
            XFree(children);
        return list;
    }

    Display* display = nullptr;
    ::Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    const LV2UI_Show_Interface* showInterface = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    std::vector<Write> writes;
    std::vector<std::string> hostLog;
    std::optional<std::pair<int, int>> requestedSize;

    UridTable urids;
    LV2_URID_Map map{&urids, &UridTable::callback};
    LV2UI_Resize resizeData{this, &EmbeddedWindow::resize};
    float scaleFactor = 1.0f;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature resizeFeature{LV2_UI__resize, &resizeData};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2_Feature parentFeature{LV2_UI__parent, nullptr};
    LV2UI_Touch touchData{this, &EmbeddedWindow::touch};
    LV2_Feature touchFeature{LV2_UI__touch, &touchData};
};

TEST_F(EmbeddedWindow, RefusesWhatItCannotWorkWith)
{
    EXPECT_EQ(descriptor->instantiate(descriptor, pluginUri, TESSAVANE_BUNDLE_DIR "/", &EmbeddedWindow::record, this,
                                      &widget, nullptr),
              nullptr);
    EXPECT_EQ(open(features(true), "urn:another:plugin"), nullptr);
    // A parent window that does not exist.
    std::vector<const LV2_Feature*> list = features(true);
    parentFeature.data = reinterpret_cast<void*>(std::uintptr_t{0x7ffffff0});
    EXPECT_EQ(open(list), nullptr);
    // No display to open.
    const std::string saved = std::getenv("DISPLAY");
    setenv("DISPLAY", ":4093", 1);
    EXPECT_EQ(open(features(true)), nullptr);
    setenv("DISPLAY", saved.c_str(), 1);
}

TEST_F(EmbeddedWindow, SitsInTheHostsWindowAtTheScaledSize)
{
    handle = open(features(true, 1.5f));
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(requestedSize);
    EXPECT_EQ(*requestedSize, std::pair(1440, 900));
    const std::vector<::Window> children = childrenOf(parent);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0], uiWindow());
}

TEST_F(EmbeddedWindow, DraggingWritesTheControlsPort)
{
    embedWithDefaults();
    const std::size_t pan = tapControlRow(0, TapPan);
    drag(pointOf(pan), {10, 10, 10}); // 30 px up: -50 % + 30 %
    ASSERT_FALSE(writes.empty());
    for (const Write& w : writes)
        EXPECT_EQ(w.port, ControlTable[pan].port);
    EXPECT_FLOAT_EQ(writes.back().value, -20.0f);
}

// Shift or Ctrl, held, makes drags and the wheel fine.
TEST_F(EmbeddedWindow, ShiftOrCtrlDragsAndWheelsInFineSteps)
{
    embedWithDefaults();
    const std::size_t level = tapControlRow(0, TapLevel);
    for (const KeySym fine : {XK_Shift_L, XK_Control_L}) {
        SCOPED_TRACE(XKeysymToString(fine));
        sendValue(ControlTable[level].port, 80.0f);
        writes.clear();
        modifier(fine, true);
        drag(pointOf(level), {20});
        modifier(fine, false);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().port, ControlTable[level].port);
        EXPECT_FLOAT_EQ(writes.back().value, 81.0f);

        sendValue(ControlTable[TempoRow].port, 120.0f);
        writes.clear();
        modifier(fine, true);
        click(pointOf(TempoRow), Button4);
        modifier(fine, false);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].port, ControlTable[TempoRow].port);
        EXPECT_FLOAT_EQ(writes[0].value, wheelValue(ControlTable[TempoRow], 120.0f, 1, true));
        EXPECT_LT(writes[0].value, 121.0f) << "a fine notch, not a whole one";
    }
}

TEST_F(EmbeddedWindow, TempoDragsInWholeBeatsPerMinuteAndTenthsWhenFine)
{
    embedWithDefaults();
    drag(pointOf(TempoRow), {3, 3, 4});
    ASSERT_FALSE(writes.empty());
    for (const Write& w : writes)
        EXPECT_EQ(w.value, std::round(w.value)) << "whole BPM";
    EXPECT_EQ(writes.back().value, 130.0f);
    writes.clear();
    shift(true);
    drag(pointOf(TempoRow), {3, 4});
    shift(false);
    ASSERT_FALSE(writes.empty());
    EXPECT_FLOAT_EQ(writes.back().value, 130.7f);
}

TEST_F(EmbeddedWindow, DraggingPastTheEndStopsAtTheEnd)
{
    embedWithDefaults();
    const std::size_t time = tapControlRow(2, TapTime);
    drag(pointOf(time), {150, 150, 150});
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().port, ControlTable[time].port);
    EXPECT_EQ(writes.back().value, ControlTable[time].maximum);
}

TEST_F(EmbeddedWindow, ClicksStepThroughTheModuleKinds)
{
    embedWithDefaults();
    const std::size_t module = tapControlRow(1, TapModule);
    click(pointOf(module, 0.8));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, ControlTable[module].port);
    EXPECT_EQ(writes[0].value, 1.0f);
}

TEST_F(EmbeddedWindow, DoubleClickRestoresTheDefault)
{
    embedWithDefaults();
    const std::size_t level = tapControlRow(1, TapLevel);
    sendValue(ControlTable[level].port, 10.0f);
    moveTo(pointOf(level));
    for (int click = 0; click < 2; ++click) {
        button(1, true);
        button(1, false);
    }
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, ControlTable[level].port);
    EXPECT_EQ(writes[0].value, ControlTable[level].defaultValue);
}

TEST_F(EmbeddedWindow, CtrlClickRestoresTheDefault)
{
    embedWithDefaults();
    const std::size_t level = tapControlRow(1, TapLevel);
    sendValue(ControlTable[level].port, 10.0f);
    modifier(XK_Control_L, true);
    click(pointOf(level));
    modifier(XK_Control_L, false);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, ControlTable[level].port);
    EXPECT_EQ(writes[0].value, ControlTable[level].defaultValue);
}

TEST_F(EmbeddedWindow, TheWheelMovesTheControlUnderThePointer)
{
    embedWithDefaults();
    click(pointOf(TempoRow), Button4);
    click(pointOf(FbTimeRow), Button5);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].port, ControlTable[TempoRow].port);
    EXPECT_FLOAT_EQ(writes[0].value, wheelValue(ControlTable[TempoRow], 120.0f, 1, false));
    EXPECT_FLOAT_EQ(writes[0].value, 122.6f);
    EXPECT_EQ(writes[1].port, ControlTable[FbTimeRow].port);
    EXPECT_EQ(writes[1].value, 9.0f);
}

TEST_F(EmbeddedWindow, HostValuesAreDrawnAndNotWrittenBack)
{
    embedWithDefaults();
    const auto before = snapshot();
    EXPECT_EQ(snapshot(), before) << "nothing changed, nothing is redrawn differently";
    sendValue(ControlTable[tapControlRow(0, TapModule)].port, 3.0f);
    sendValue(ControlTable[tapControlRow(0, TapLevel)].port, 20.0f);
    idleFor(std::chrono::milliseconds(300));
    EXPECT_NE(snapshot(), before);
    EXPECT_TRUE(writes.empty());
}

TEST_F(EmbeddedWindow, FollowsItsContainerFromTinyToHuge)
{
    embedWithDefaults();
    for (const auto& [width, height] : {std::pair{100, 100}, std::pair{4000, 3000}, std::pair{960, 600}}) {
        XResizeWindow(display, parent, static_cast<unsigned>(width), static_cast<unsigned>(height));
        idleFor(std::chrono::milliseconds(150));
        XWindowAttributes attributes;
        XGetWindowAttributes(display, uiWindow(), &attributes);
        EXPECT_EQ(attributes.width, width);
        EXPECT_EQ(attributes.height, height);
    }
    // Still played where the layout says after the round trip.
    drag(pointOf(tapControlRow(3, TapLevel)), {40});
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().port, ControlTable[tapControlRow(3, TapLevel)].port);
    EXPECT_FLOAT_EQ(writes.back().value, 20.0f);
}

// After each resize the window is played where the layout for its new size
// puts the controls, at sizes of every shape: larger than designed,
// smaller, wider and taller. Tap 4 sits at the far end of the window, where
// a layout left at another size puts something else or nothing. A drag
// counts window pixels whatever the size: 40 px up is 20 % of a level.
TEST_F(EmbeddedWindow, IsPlayedWhereTheLayoutPutsItAfterEachResize)
{
    embedWithDefaults();
    const std::size_t level = tapControlRow(3, TapLevel);
    const std::size_t module = tapControlRow(3, TapModule);
    const std::size_t pan = tapControlRow(3, TapPan);
    for (const auto& [width, height] :
         {std::pair{1920, 1200}, std::pair{480, 300}, std::pair{1600, 600}, std::pair{700, 1100}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        XResizeWindow(display, parent, static_cast<unsigned>(width), static_cast<unsigned>(height));
        idleFor(std::chrono::milliseconds(150));
        // The host's values, as a host sends them back after each write.
        sendValue(ControlTable[level].port, 0.0f);
        sendValue(ControlTable[module].port, 0.0f);
        sendValue(ControlTable[pan].port, 25.0f);
        idleFor(std::chrono::milliseconds(20));
        writes.clear();

        drag(pointOf(level), {20, 20});
        ASSERT_FALSE(writes.empty());
        for (const Write& w : writes)
            EXPECT_EQ(w.port, ControlTable[level].port);
        EXPECT_FLOAT_EQ(writes.back().value, 20.0f);

        writes.clear();
        click(pointOf(module, 0.8));
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].port, ControlTable[module].port);
        EXPECT_EQ(writes[0].value, 1.0f);

        writes.clear();
        click(pointOf(pan), Button4);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].port, ControlTable[pan].port);
        EXPECT_FLOAT_EQ(writes[0].value, wheelValue(ControlTable[pan], 25.0f, 1, false));
    }
}

TEST_F(EmbeddedWindow, OutlivesItsContainer)
{
    embedWithDefaults();
    // The host closes its window before it cleans the plug-in window up:
    // neither the idle calls nor the cleanup may end the process.
    XDestroyWindow(display, parent);
    XSync(display, False);
    idleFor(std::chrono::milliseconds(100));
    sendValue(ControlTable[TempoRow].port, 90.0f);
    idleFor(std::chrono::milliseconds(100));
    descriptor->cleanup(handle);
    handle = nullptr;
    EXPECT_TRUE(writes.empty());
}

TEST_F(EmbeddedWindow, OpensAndClosesAgainAndAgainLeavingNothingBehind)
{
    const auto openFiles = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    const auto filesBefore = openFiles();
    for (int round = 0; round < 25; ++round) {
        handle = open(features(true));
        ASSERT_NE(handle, nullptr);
        sendDefaults();
        idleFor(std::chrono::milliseconds(10));
        descriptor->cleanup(handle);
        handle = nullptr;
    }
    XSync(display, False);
    EXPECT_TRUE(childrenOf(parent).empty());
    EXPECT_EQ(openFiles(), filesBefore);
}

TEST_F(EmbeddedWindow, WithoutAParentItOpensOnItsOwnWhenShown)
{
    handle = open(features(false));
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(childrenOf(parent).empty());
    EXPECT_EQ(showInterface->show(handle), 0);
    idleFor(std::chrono::milliseconds(100));
    XWindowAttributes attributes;
    XGetWindowAttributes(display, uiWindow(), &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
    // The user closes it, as a window manager asks: idle then reports it closed.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = uiWindow();
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, uiWindow(), False, NoEventMask, &close);
    XSync(display, False);
    int closed = 0;
    for (int i = 0; i < 50 && closed == 0; ++i) {
        closed = idleInterface->idle(handle);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(closed, 1);
    // Shown again, it is open again.
    EXPECT_EQ(showInterface->show(handle), 0);
    EXPECT_EQ(idleInterface->idle(handle), 0);
    EXPECT_EQ(showInterface->hide(handle), 0);
}

// The size hints a host's container and window manager read, as xprop
// reports them.
std::string xpropHints(::Window window)
{
    const std::string command = "xprop -id " + std::to_string(window) + " WM_NORMAL_HINTS";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    std::array<char, 256> chunk{};
    while (pipe && fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr)
        output += chunk.data();
    return output;
}

TEST_F(EmbeddedWindow, SetsNativeSizeHints)
{
    handle = open(features(true));
    ASSERT_NE(handle, nullptr);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(display, uiWindow(), &hints, &supplied), 0);
    ASSERT_TRUE(hints.flags & PMinSize);
    ASSERT_TRUE(hints.flags & PBaseSize);
    // Captions stay at 9 pixels or more at the minimum.
    EXPECT_EQ(std::pair(hints.min_width, hints.min_height), std::pair(864, 540));
    EXPECT_EQ(std::pair(hints.base_width, hints.base_height), std::pair(960, 600));
    const std::string shown = xpropHints(uiWindow());
    EXPECT_NE(shown.find("minimum size: 864 by 540"), std::string::npos) << shown;
    EXPECT_NE(shown.find("base size: 960 by 600"), std::string::npos) << shown;
}

TEST_F(EmbeddedWindow, CapsItsSizeToTheScreensWorkArea)
{
    struct Case {
        float scale;
        std::optional<std::array<long, 4>> workArea; // x, y, width, height
        std::pair<int, int> size;
    };
    const Atom workAreaAtom = XInternAtom(display, "_NET_WORKAREA", False);
    // The work area goes with the test, however it ends, so that the tests
    // after it see the plain screen.
    struct WorkArea {
        Display* display;
        Atom atom;
        void remove() const
        {
            XDeleteProperty(display, DefaultRootWindow(display), atom);
            XSync(display, False);
        }
        ~WorkArea() { remove(); }
    } const workArea{display, workAreaAtom};
    // Without a work area the screen is the limit; the window leaves a tenth
    // of it for the host's frame and toolbar.
    const double screenFit = 0.9 * std::min(DisplayWidth(display, DefaultScreen(display)) / 960.0,
                                            DisplayHeight(display, DefaultScreen(display)) / 600.0);
    ASSERT_LT(screenFit, 2.0) << "the test screen must be too small for scale 2";
    const std::pair<int, int> screenCapped{static_cast<int>(std::lround(960 * screenFit)),
                                           static_cast<int>(std::lround(600 * screenFit))};
    for (const Case& c : {Case{2.0f, std::nullopt, screenCapped}, Case{1.0f, std::nullopt, {960, 600}},
                          Case{2.0f, std::array<long, 4>{0, 40, 1400, 1100}, {1260, 788}},
                          Case{1.0f, std::array<long, 4>{0, 0, 800, 500}, {720, 450}}}) {
        if (c.workArea)
            XChangeProperty(display, DefaultRootWindow(display), workAreaAtom, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(c.workArea->data()), 4);
        else
            workArea.remove();
        XSync(display, False);
        requestedSize.reset();
        handle = open(features(true, c.scale));
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(requestedSize);
        EXPECT_EQ(*requestedSize, c.size) << "scale " << c.scale;
        XSizeHints hints{};
        long supplied = 0;
        XGetWMNormalHints(display, uiWindow(), &hints, &supplied);
        EXPECT_EQ(std::pair(hints.base_width, hints.base_height), c.size);
        EXPECT_LE(hints.min_width, c.size.first);
        EXPECT_LE(hints.min_height, c.size.second);
        descriptor->cleanup(handle);
        handle = nullptr;
    }
}

TEST_F(EmbeddedWindow, RapidClicksOnAnArrowStepOnceEach)
{
    // Clicks as fast as the server takes them, handled together.
    const auto clicksAtOnce = [this](int count) {
        for (int click = 0; click < count; ++click) {
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
        }
        XSync(display, False);
        idleFor(std::chrono::milliseconds(100));
    };
    embedWithDefaults();
    const std::size_t time = tapControlRow(0, TapTime);
    const std::uint32_t port = ControlTable[time].port;
    moveTo(pointOf(time, 0.9));
    clicksAtOnce(5);
    // One gesture with a step each, held on a while after the last.
    const std::string grabbed = "+" + std::to_string(port);
    const std::string letGo = "-" + std::to_string(port);
    std::vector<std::string> expected{grabbed};
    for (float step = 8.0f; step <= 12.0f; step += 1.0f)
        expected.push_back(writeEntry(port, step));
    EXPECT_EQ(hostLog, expected);
    idleFor(std::chrono::milliseconds(600));
    expected.push_back(letGo);
    EXPECT_EQ(hostLog, expected);
    // A double click on the value returns to the default, writing only it.
    hostLog.clear();
    moveTo(pointOf(time, 0.5));
    clicksAtOnce(2);
    idleFor(std::chrono::milliseconds(600));
    EXPECT_EQ(hostLog, (std::vector<std::string>{grabbed, letGo, grabbed, writeEntry(port, 7.0f), letGo}));
}

TEST_F(EmbeddedWindow, TellsTheHostWhenEachGestureBeginsAndEnds)
{
    embedWithDefaults();
    const std::uint32_t pan = ControlTable[tapControlRow(0, TapPan)].port;
    const std::uint32_t tempo = ControlTable[TempoRow].port;
    const auto grabbed = [](std::uint32_t port) { return "+" + std::to_string(port); };
    const auto letGo = [](std::uint32_t port) { return "-" + std::to_string(port); };

    // A drag: every write inside one pair.
    drag(pointOf(tapControlRow(0, TapPan)), {10, 10});
    ASSERT_GE(hostLog.size(), 3u);
    EXPECT_EQ(hostLog.front(), grabbed(pan));
    EXPECT_EQ(hostLog.back(), letGo(pan));
    EXPECT_EQ(std::count(hostLog.begin(), hostLog.end(), grabbed(pan)), 1);
    EXPECT_EQ(hostLog[hostLog.size() - 2], writeEntry(pan, -30.0f));

    // A burst of wheel notches: one pair, ended once the wheel rests.
    hostLog.clear();
    moveTo(pointOf(TempoRow));
    for (int notch = 0; notch < 3; ++notch) {
        button(Button4, true);
        button(Button4, false);
    }
    ASSERT_EQ(hostLog.size(), 4u);
    EXPECT_EQ(hostLog.front(), grabbed(tempo));
    idleFor(std::chrono::milliseconds(600));
    ASSERT_EQ(hostLog.size(), 5u);
    EXPECT_EQ(hostLog.back(), letGo(tempo));

    // Notches far enough apart that the burst outlasts the wheel's rest,
    // but each coming before the wheel has rested since the last: still
    // one pair.
    hostLog.clear();
    for (int notch = 0; notch < 5; ++notch) {
        if (notch > 0)
            idleFor(std::chrono::milliseconds(150));
        button(Button4, true);
        button(Button4, false);
    }
    ASSERT_EQ(hostLog.size(), 6u) << "the burst was cut into several";
    EXPECT_EQ(hostLog.front(), grabbed(tempo));
    idleFor(std::chrono::milliseconds(600));
    ASSERT_EQ(hostLog.size(), 7u);
    EXPECT_EQ(hostLog.back(), letGo(tempo));

    // A typed value.
    hostLog.clear();
    moveTo(pointOf(TempoRow));
    button(Button3, true);
    button(Button3, false);
    typeKeys("96");
    key(XK_Return);
    EXPECT_EQ(hostLog, (std::vector<std::string>{grabbed(tempo), writeEntry(tempo, 96.0f)})) << "held on";
    idleFor(std::chrono::milliseconds(600));
    EXPECT_EQ(hostLog, (std::vector<std::string>{grabbed(tempo), writeEntry(tempo, 96.0f), letGo(tempo)}));
}

TEST_F(EmbeddedWindow, ARightClickOpensAFieldThatTakesTheKeyboardUntilReturn)
{
    embedWithDefaults();
    const ::Window before = focusedWindow();
    ASSERT_NE(before, uiWindow());
    const std::size_t level = tapControlRow(1, TapLevel);
    moveTo(pointOf(level));
    button(Button3, true);
    button(Button3, false);
    EXPECT_EQ(focusedWindow(), uiWindow()) << "the open field has the keyboard";
    const auto open = snapshot();
    typeKeys("-6 db");
    key(XK_Return);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, ControlTable[level].port);
    EXPECT_NEAR(writes[0].value, 50.1187f, 1e-3f);
    EXPECT_EQ(focusedWindow(), before) << "the keyboard goes back";
    EXPECT_NE(snapshot(), open) << "the field is gone";
    // Keys now go to the host again.
    key(XK_9);
    EXPECT_EQ(writes.size(), 1u);
}

TEST_F(EmbeddedWindow, TextThatMakesNoSenseIsRefusedVisiblyAndEscapeLeaves)
{
    embedWithDefaults();
    moveTo(pointOf(TempoRow));
    const auto closed = snapshot();
    button(Button3, true);
    button(Button3, false);
    typeKeys("fast");
    // Presses on the open field change nothing under it.
    button(1, true);
    button(1, false);
    button(Button4, true);
    button(Button4, false);
    const auto typed = snapshot();
    key(XK_Return);
    EXPECT_TRUE(writes.empty());
    EXPECT_NE(snapshot(), typed) << "a refused text is marked";
    key(XK_Escape);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(hostLog.empty()) << "no gesture for nothing written";
    EXPECT_EQ(snapshot(), closed) << "Escape leaves the value as it was";
}

TEST_F(EmbeddedWindow, ForwardedReturnOpensTheFieldAndOtherKeysGoUnanswered)
{
    embedWithDefaults();
    const std::size_t module = tapControlRow(2, TapModule);
    moveTo(pointOf(module));
    const auto closed = snapshot();
    // Keys the window has no use for change nothing.
    forwardKeys(" 5a");
    forwardKey(XK_Escape);
    EXPECT_EQ(snapshot(), closed);
    forwardKey(XK_Return);
    EXPECT_NE(snapshot(), closed);
    forwardKeys("ring");
    forwardKey(XK_Return);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].port, ControlTable[module].port);
    EXPECT_EQ(writes[0].value, 2.0f);
}

TEST_F(EmbeddedWindow, KeysPressedOverTheClosedWindowReachTheHostsWindow)
{
    embedWithDefaults();
    XSelectInput(display, parent, KeyPressMask);
    moveTo(pointOf(TempoRow));
    const auto hostHeard = [&] {
        XSync(display, False);
        XEvent event;
        bool heard = false;
        while (XCheckWindowEvent(display, parent, KeyPressMask, &event))
            heard = true;
        return heard;
    };
    hostHeard();
    key(XK_space);
    EXPECT_TRUE(hostHeard()) << "the host keeps its shortcuts";
    button(Button3, true);
    button(Button3, false);
    key(XK_space);
    EXPECT_FALSE(hostHeard()) << "the open field takes the keys";
    key(XK_Escape);
    key(XK_space);
    EXPECT_TRUE(hostHeard());
    EXPECT_TRUE(writes.empty());
}

TEST_F(EmbeddedWindow, ATooltipShowsWhileThePointerRestsOnAControl)
{
    embedWithDefaults();
    moveTo(pointOf(tapControlRow(0, TapMix)));
    const auto resting = snapshot();
    idleFor(std::chrono::milliseconds(900));
    const auto withTip = snapshot();
    EXPECT_NE(withTip, resting);
    moveTo(pointOf(tapControlRow(0, TapMix), 0.6));
    EXPECT_EQ(snapshot(), resting) << "moving hides it";
}

// The window's pixels inside a rectangle of its own, every other one.
std::vector<unsigned long> pixelsIn(Display* display, ::Window window, const Rect& r)
{
    XImage* image = XGetImage(display, window, static_cast<int>(r.x), static_cast<int>(r.y),
                              static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    for (int y = 0; y < static_cast<int>(r.height); y += 2)
        for (int x = 0; x < static_cast<int>(r.width); x += 2)
            pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

// What the plug-in reports through its output ports, fed as a host feeds
// them: the chord in the title, the retuned note in its tap's Note box, the
// level played on the timeline. Nothing is written back.
TEST_F(EmbeddedWindow, ShowsWhatThePluginReportsPlaying)
{
    embedWithDefaults();
    const Layout layout = layoutFor(960, 600);
    const Rect note = layout.controls[tapControlRow(1, TapNote)];
    const auto title = pixelsIn(display, uiWindow(), layout.title);
    const auto noteBox = pixelsIn(display, uiWindow(), note);
    const auto timeline = pixelsIn(display, uiWindow(), layout.timeline);
    for (const auto& [port, value] : {std::pair{42u, 60.0f}, {43u, 64.0f}, {44u, 67.0f}, {46u, 1.0f}})
        sendValue(port, value);
    idleFor(std::chrono::milliseconds(100));
    EXPECT_NE(pixelsIn(display, uiWindow(), layout.title), title) << "a held chord";
    EXPECT_EQ(pixelsIn(display, uiWindow(), note), noteBox) << "nothing retuned yet";
    const auto heldTimeline = pixelsIn(display, uiWindow(), layout.timeline);
    EXPECT_EQ(heldTimeline, timeline);
    sendValue(50, 64.0f); // tap 2 plays E4 instead of A4
    sendValue(51, 20.0f); // at 20 %
    idleFor(std::chrono::milliseconds(100));
    EXPECT_NE(pixelsIn(display, uiWindow(), note), noteBox);
    EXPECT_NE(pixelsIn(display, uiWindow(), layout.timeline), heldTimeline);
    EXPECT_TRUE(writes.empty());
}

// A host that hands the window zeros for every output before the plug-in
// has run (Qtractor does) shows nothing played: no "plays", no marker moved.
// Once the plug-in reports, what it reports shows, and zeros after it (the
// host has stopped running it) leave the last report in place.
TEST_F(EmbeddedWindow, ShowsOnlyWhatThePluginCanHaveReported)
{
    embedWithDefaults();
    const auto fresh = snapshot();
    const auto allOutputs = [this](float value) {
        for (std::uint32_t port = 42; port <= 60; ++port)
            sendValue(port, value);
    };
    allOutputs(0.0f);
    idleFor(std::chrono::milliseconds(100));
    EXPECT_EQ(snapshot(), fresh) << "the host's zeros are no report";
    for (std::uint32_t tap = 0; tap < 4; ++tap)
        sendValue(47 + 3 * tap, 69.0f);
    sendValue(51, 20.0f); // tap 2 at 20 %
    idleFor(std::chrono::milliseconds(100));
    const auto reported = snapshot();
    EXPECT_NE(reported, fresh);
    allOutputs(0.0f);
    idleFor(std::chrono::milliseconds(100));
    EXPECT_EQ(snapshot(), reported) << "the last report stays";
    EXPECT_TRUE(writes.empty());
}

// Where the window at its design size puts the timeline's markers.
TimelineScene sceneFor(const ControlValues& values)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
    cairo_t* cr = cairo_create(surface);
    const TimelineScene scene = timelineScene(cr, layoutFor(960, 600), values, {}, timelineBeats(values));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return scene;
}

// A marker dragged sideways on the timeline writes its tap's Time only, one
// dragged up its Level only, each inside its own gesture.
TEST_F(EmbeddedWindow, DraggingAMarkerSetsItsTapsTimeOrLevel)
{
    embedWithDefaults();
    const ControlValues values = defaultControlValues();
    const TimelineScene scene = sceneFor(values);
    const TapMarkerPlace& tap2 = scene.taps[1];
    int rootX, rootY;
    ::Window child;
    XTranslateCoordinates(display, uiWindow(), DefaultRootWindow(display), static_cast<int>(tap2.headX),
                          static_cast<int>(tap2.headY), &rootX, &rootY, &child);
    // One 8th note further right (tap 1 stays at 1/8): 1/4 after it, with
    // the pointer wandering a little up on the way.
    const double eighth = scene.plot.xForBeats(0.5) - scene.plot.xForBeats(0.0);
    const int right = static_cast<int>(std::lround(eighth));
    const int up = static_cast<int>(std::lround(scene.plot.area.height * 0.1));
    moveTo({rootX, rootY});
    button(1, true);
    moveTo({rootX + right / 2, rootY - 3});
    moveTo({rootX + right, rootY - 5});
    button(1, false);
    const std::uint32_t timePort = ControlTable[tapControlRow(1, TapTime)].port;
    const std::uint32_t levelPort = ControlTable[tapControlRow(1, TapLevel)].port;
    ASSERT_FALSE(writes.empty());
    for (const Write& w : writes)
        EXPECT_EQ(w.port, timePort);
    EXPECT_EQ(writes.back().value, 10.0f) << "1/4";
    EXPECT_EQ(hostLog.front(), "+" + std::to_string(timePort));
    EXPECT_EQ(hostLog.back(), "-" + std::to_string(timePort));

    // Up by a tenth of the timeline, wandering a little sideways, from
    // where the head now is.
    writes.clear();
    idleFor(std::chrono::milliseconds(300));
    ControlValues moved = values;
    moved[tapControlRow(1, TapTime)] = 10.0f;
    const TimelineScene after = sceneFor(moved);
    XTranslateCoordinates(display, uiWindow(), DefaultRootWindow(display), static_cast<int>(after.taps[1].headX),
                          static_cast<int>(after.taps[1].headY), &rootX, &rootY, &child);
    moveTo({rootX, rootY});
    button(1, true);
    moveTo({rootX + 2, rootY - up / 2});
    moveTo({rootX - 2, rootY - up});
    button(1, false);
    ASSERT_FALSE(writes.empty());
    for (const Write& w : writes)
        EXPECT_EQ(w.port, levelPort);
    EXPECT_NEAR(writes.back().value, values[tapControlRow(1, TapLevel)] + 10.0f, 1.0f);
}

} // namespace
} // namespace tessavane::ui

// The plug-in window under a real X server (the test runs under xvfb-run):
// found through the bundle's description with lilv, loaded from its binary
// the way a host loads it, embedded in a window of the test's own, and
// played with real pointer events sent through XTest.

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <lilv/lilv.h>

// After GoogleTest: Xlib defines macros (None, Bool) that its names would meet.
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
        std::vector<const LV2_Feature*> list{&mapFeature, &resizeFeature, &optionsFeature};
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

    void shift(bool down)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), down ? True : False, CurrentTime);
        XSync(display, False);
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

TEST_F(EmbeddedWindow, ShiftDragsInFineSteps)
{
    embedWithDefaults();
    const std::size_t level = tapControlRow(0, TapLevel);
    shift(true);
    drag(pointOf(level), {20});
    shift(false);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().port, ControlTable[level].port);
    EXPECT_FLOAT_EQ(writes.back().value, 81.0f);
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

TEST_F(EmbeddedWindow, TheWheelMovesTheControlUnderThePointer)
{
    embedWithDefaults();
    click(pointOf(tempoRow), Button4);
    click(pointOf(feedbackTimeRow), Button5);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].port, ControlTable[tempoRow].port);
    EXPECT_FLOAT_EQ(writes[0].value, wheelValue(ControlTable[tempoRow], 120.0f, 1, false));
    EXPECT_FLOAT_EQ(writes[0].value, 122.6f);
    EXPECT_EQ(writes[1].port, ControlTable[feedbackTimeRow].port);
    EXPECT_EQ(writes[1].value, 9.0f);
}

TEST_F(EmbeddedWindow, HostValuesAreDrawnAndNotWrittenBack)
{
    embedWithDefaults();
    XWindowAttributes attributes;
    XGetWindowAttributes(display, uiWindow(), &attributes);
    const auto snapshot = [&] {
        XImage* image = XGetImage(display, uiWindow(), 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        std::vector<unsigned long> pixels;
        for (int y = 0; y < attributes.height; y += 2)
            for (int x = 0; x < attributes.width; x += 2)
                pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return pixels;
    };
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
    sendValue(ControlTable[tempoRow].port, 90.0f);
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

} // namespace
} // namespace tessavane::ui

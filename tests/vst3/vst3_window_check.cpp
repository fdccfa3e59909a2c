// The VST3 build's view under a real X server (the test runs inside
// xvfb-run): embedded in a container of the test's, driven by a run loop of
// the test's as a host's would drive it, resized by the host, and played
// with real pointer events through XTest, whose changes must reach the host
// as begin, perform and end edit.

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>

#include "display/x_windows.h"
#include "params/control_table.h"
#include "vst3/vst3_host.h"

// Xlib's macros (None, Bool, ...) clash with names in GoogleTest: last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tessavane {
namespace {

// The host's side of the view: a plug-in frame that offers a run loop, as
// hosts on Linux do. The test runs the loop: it calls the file handlers
// whose descriptors are readable and fires the timers.
struct HostFrame {
    struct Loop {
        const void* table;
        HostFrame* owner;
    };
    struct Frame {
        const void* table;
        HostFrame* owner;
    };
    Frame frame{&frameTable, this};
    Loop loop{&loopTable, this};
    std::vector<std::pair<v3_event_handler**, int>> handlers;
    std::vector<v3_timer_handler**> timers;
    std::vector<v3_view_rect> resizeRequests;

    v3_plugin_frame** face() { return reinterpret_cast<v3_plugin_frame**>(&frame); }

    void runFor(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& [handler, fd] : std::vector(handlers)) {
                pollfd ready{fd, POLLIN, 0};
                if (poll(&ready, 1, 0) > 0)
                    v3_cpp_obj(handler)->on_fd_is_set(handler, fd);
            }
            for (v3_timer_handler** timer : std::vector(timers))
                v3_cpp_obj(timer)->on_timer(timer);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static HostFrame& of(void* self) { return *static_cast<Frame*>(self)->owner; }
    static v3_result V3_API query(void* self, const v3_tuid iid, void** out)
    {
        HostFrame& host = of(self);
        if (v3_tuid_match(iid, v3_run_loop_iid)) {
            *out = &host.loop;
            return V3_OK;
        }
        if (v3_tuid_match(iid, v3_plugin_frame_iid) || v3_tuid_match(iid, v3_funknown_iid)) {
            *out = &host.frame;
            return V3_OK;
        }
        *out = nullptr;
        return V3_NO_INTERFACE;
    }
    static std::uint32_t V3_API counted(void*) { return 1; }

    struct FrameTable {
        v3_funknown unknown;
        v3_plugin_frame methods;
    };
    struct LoopTable {
        v3_funknown unknown;
        v3_run_loop methods;
    };
    static const FrameTable frameTable;
    static const LoopTable loopTable;
};

const HostFrame::FrameTable HostFrame::frameTable{
    {query, counted, counted},
    {[](void* self, v3_plugin_view**, v3_view_rect* rect) -> v3_result {
        of(self).resizeRequests.push_back(*rect);
        return V3_OK;
    }},
};

const HostFrame::LoopTable HostFrame::loopTable{
    {query, counted, counted},
    {
        [](void* self, v3_event_handler** handler, int fd) -> v3_result {
            of(self).handlers.emplace_back(handler, fd);
            return V3_OK;
        },
        [](void* self, v3_event_handler** handler) -> v3_result {
            auto& handlers = of(self).handlers;
            std::erase_if(handlers, [&](const auto& entry) { return entry.first == handler; });
            return V3_OK;
        },
        [](void* self, v3_timer_handler** timer, std::uint64_t) -> v3_result {
            of(self).timers.push_back(timer);
            return V3_OK;
        },
        [](void* self, v3_timer_handler** timer) -> v3_result {
            std::erase(of(self).timers, timer);
            return V3_OK;
        },
    },
};

class Vst3Window : public testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display: run under xvfb-run";
        container = hostContainer(display);
        ASSERT_TRUE(instance.valid());
    }

    void TearDown() override
    {
        closeView();
        if (display == nullptr)
            return;
        XDestroyWindow(display, container);
        XCloseDisplay(display);
    }

    void createView()
    {
        v3_edit_controller** controller = instance.controllerFace();
        view = v3_cpp_obj(controller)->create_view(controller, "editor");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(v3_cpp_obj(view)->is_platform_type_supported(view, "X11EmbedWindowID"), V3_TRUE);
        EXPECT_NE(v3_cpp_obj(view)->is_platform_type_supported(view, "HWND"), V3_TRUE);
        ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, host.face()), V3_OK);
    }

    void attach()
    {
        ASSERT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(container), "X11EmbedWindowID"), V3_OK);
        idle(std::chrono::milliseconds(60));
    }

    void closeView()
    {
        if (view == nullptr)
            return;
        v3_cpp_obj(view)->removed(view);
        (*reinterpret_cast<v3_funknown**>(view))->unref(view);
        view = nullptr;
        if (display != nullptr)
            XSync(display, False);
    }

    void idle(std::chrono::milliseconds time)
    {
        XSync(display, False);
        host.runFor(time);
    }

    std::size_t childrenOf(Window window) const { return childCount(display, window); }

    Window embedded() const { return firstChild(display, container); }

    std::pair<int, int> pointOf(std::size_t row) { return controlOnScreen(display, embedded(), row); }

    void pointer(std::pair<int, int> at)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), at.first, at.second, CurrentTime);
        idle(std::chrono::milliseconds(30));
    }

    void button(unsigned int number, bool down)
    {
        XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
        idle(std::chrono::milliseconds(30));
    }

    v3_view_rect size() const
    {
        v3_view_rect rect{};
        EXPECT_EQ(v3_cpp_obj(view)->get_size(view, &rect), V3_OK);
        return rect;
    }

    Display* display = nullptr;
    Window container = 0;
    Vst3Library library;
    Vst3Instance instance{library};
    HostFrame host;
    v3_plugin_view** view = nullptr;
};

TEST_F(Vst3Window, OpensAndClosesTwentyTimesLeavingNothingBehind)
{
    // One round first: fonts and caches the process keeps are not the
    // window's.
    createView();
    attach();
    closeView();
    const std::size_t descriptors = openDescriptors();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        createView();
        const v3_view_rect before = size();
        EXPECT_EQ(before.right - before.left, 960);
        EXPECT_EQ(before.bottom - before.top, 600);
        attach();
        EXPECT_EQ(childrenOf(container), 1u);
        EXPECT_EQ(xembedInfo(display, embedded()), (std::vector<long>{0, 1})) << "XEmbed: version 0, mapped";
        EXPECT_EQ(host.handlers.size(), 1u) << "a handler on the display connection";
        EXPECT_EQ(host.timers.size(), 1u);
        closeView();
        EXPECT_EQ(childrenOf(container), 0u);
        EXPECT_TRUE(host.handlers.empty());
        EXPECT_TRUE(host.timers.empty());
    }
    EXPECT_EQ(openDescriptors(), descriptors);
}

// A host that attaches the view before it gives the frame has it driven by
// its run loop from the moment the frame comes; a frame taken away stops it.
TEST_F(Vst3Window, RunsOnTheHostsLoopOnceTheFrameComes)
{
    createView();
    ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, nullptr), V3_OK);
    attach();
    EXPECT_EQ(childrenOf(container), 1u);
    EXPECT_TRUE(host.handlers.empty());
    EXPECT_TRUE(host.timers.empty());
    ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, host.face()), V3_OK);
    EXPECT_EQ(host.handlers.size(), 1u);
    EXPECT_EQ(host.timers.size(), 1u);
    ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, nullptr), V3_OK);
    EXPECT_TRUE(host.handlers.empty());
    EXPECT_TRUE(host.timers.empty());
}

TEST_F(Vst3Window, KeepsTheSizeContract)
{
    createView();
    EXPECT_EQ(v3_cpp_obj(view)->can_resize(view), V3_TRUE);
    struct Case {
        std::int32_t width, height, fittedWidth, fittedHeight;
    };
    const Case cases[] = {
        {960, 600, 960, 600},   {1920, 1200, 1920, 1200}, {1000, 600, 960, 600},
        {1000, 700, 1000, 625}, {961, 601, 960, 600},     {1, 1, 864, 540},
        {0, 0, 864, 540},       {4000, 500, 864, 540},    {1600, 5000, 1600, 1000},
    };
    for (const Case& c : cases) {
        v3_view_rect rect{10, 20, 10 + c.width, 20 + c.height};
        ASSERT_EQ(v3_cpp_obj(view)->check_size_constraint(view, &rect), V3_OK);
        EXPECT_EQ(rect.right - rect.left, c.fittedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(rect.bottom - rect.top, c.fittedHeight) << c.width << "x" << c.height;
    }
    attach();
    for (const auto& [width, height] : {std::pair{1280, 800}, {864, 540}, {1040, 650}}) {
        v3_view_rect rect{0, 0, width, height};
        ASSERT_EQ(v3_cpp_obj(view)->on_size(view, &rect), V3_OK);
        const v3_view_rect reported = size();
        EXPECT_EQ(reported.right - reported.left, width);
        EXPECT_EQ(reported.bottom - reported.top, height);
    }
}

// The host's content scale sizes the view before it is made, and asks the
// host for the new size once it is.
TEST_F(Vst3Window, TakesTheHostsContentScale)
{
    createView();
    void* scaling = nullptr;
    ASSERT_EQ(
        (*reinterpret_cast<v3_funknown**>(view))->query_interface(view, v3_plugin_view_content_scale_iid, &scaling),
        V3_OK);
    auto** scale = static_cast<v3_plugin_view_content_scale**>(scaling);
    ASSERT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 1.5f), V3_OK);
    v3_view_rect rect = size();
    EXPECT_EQ(rect.right - rect.left, 1440);
    EXPECT_EQ(rect.bottom - rect.top, 900);
    attach();
    XWindowAttributes attributes;
    XGetWindowAttributes(display, embedded(), &attributes);
    EXPECT_EQ(attributes.width, 1440);
    ASSERT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 1.5f), V3_OK);
    EXPECT_TRUE(host.resizeRequests.empty()) << "the same scale again keeps the size";
    ASSERT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 1.0f), V3_OK);
    ASSERT_EQ(host.resizeRequests.size(), 1u);
    EXPECT_EQ(host.resizeRequests[0].right - host.resizeRequests[0].left, 960);
    EXPECT_NE(v3_cpp_obj(scale)->set_content_scale_factor(scale, 0.0f), V3_OK);
    (*reinterpret_cast<v3_funknown**>(scale))->unref(scale);
}

// A drag is one gesture: begin, the values as they come, end when the
// button is up; a wheel burst is one of its own, ended once the wheel rests.
TEST_F(Vst3Window, SendsTheUsersChangesAsEdits)
{
    const std::size_t feedbackRow = 2;
    const v3_param_id feedback = ControlTable[feedbackRow].port;
    createView();
    attach();
    const std::pair<int, int> from = pointOf(feedbackRow);
    pointer(from);
    button(1, true);
    for (int up = 10; up <= 60; up += 10)
        pointer({from.first, from.second - up});
    button(1, false);
    idle(std::chrono::milliseconds(60));

    const std::vector<Edit> drag = instance.edits;
    ASSERT_GE(drag.size(), 3u);
    EXPECT_EQ(drag.front().kind, Edit::Begin);
    EXPECT_EQ(drag.back().kind, Edit::End);
    for (std::size_t i = 1; i + 1 < drag.size(); ++i)
        EXPECT_EQ(drag[i].kind, Edit::Perform) << i;
    for (const Edit& edit : drag)
        EXPECT_EQ(edit.id, feedback);
    const double last = drag[drag.size() - 2].value;
    EXPECT_GT(last, 0.35);
    EXPECT_EQ(instance.normalised(feedback), last) << "the controller holds what the host was told";

    instance.edits.clear();
    pointer(from);
    button(4, true);
    button(4, false);
    idle(std::chrono::milliseconds(700));
    ASSERT_EQ(instance.edits.size(), 3u);
    EXPECT_EQ(instance.edits[0].kind, Edit::Begin);
    EXPECT_EQ(instance.edits[1].kind, Edit::Perform);
    EXPECT_GT(instance.edits[1].value, last);
    EXPECT_EQ(instance.edits[2].kind, Edit::End);
}

// A gesture the window still holds when it goes ends with it.
TEST_F(Vst3Window, EndsAGestureHeldWhenTheViewIsRemoved)
{
    createView();
    attach();
    pointer(pointOf(2));
    button(1, true);
    idle(std::chrono::milliseconds(60));
    ASSERT_FALSE(instance.edits.empty());
    EXPECT_EQ(instance.edits.front().kind, Edit::Begin);
    closeView();
    button(1, false);
    ASSERT_FALSE(instance.edits.empty());
    EXPECT_EQ(instance.edits.back().kind, Edit::End);
}

// The window shows what plays, as the others do: the chord held and then
// applied in the title, the echoes on the timeline.
TEST_F(Vst3Window, ShowsTheHeldChordAndTheEchoesAsTheyPlay)
{
    ASSERT_TRUE(instance.activate(48000.0));
    createView();
    attach();
    pointer({2000, 1500}); // away from the window: no tooltip
    const ui::Layout layout = layoutOf(display, embedded());
    instance.input.assign(48000 * 3, 0.0f);
    const auto shown = [&](const ui::Rect& area) {
        instance.run(512);
        idle(std::chrono::milliseconds(90));
        return pixelsOf(display, embedded(), area).value_or(std::vector<unsigned long>{});
    };
    const std::vector<unsigned long> noChord = shown(layout.title);
    for (const int key : {60, 64, 67})
        instance.addNote(0, true, 0, key, 0.8f);
    const std::vector<unsigned long> holding = shown(layout.title);
    EXPECT_GT(differingPixels(noChord, holding), 30u) << "holding C4 E4 G4";
    for (const int key : {60, 64, 67})
        instance.addNote(0, false, 0, key, 0.0f);
    const std::vector<unsigned long> applied = shown(layout.title);
    EXPECT_GT(differingPixels(holding, applied), 10u) << "held, then applied";

    const std::vector<unsigned long> quiet = shown(layout.timeline);
    for (std::size_t i = 0; i < 24000; ++i)
        instance.input[instance.position + i] = (i % 97 < 48) ? 0.5f : -0.5f;
    instance.run(24000, 512);
    const std::vector<unsigned long> ringing = shown(layout.timeline);
    EXPECT_GT(differingPixels(quiet, ringing), 30u) << "the echoes light the timeline";
}

} // namespace
} // namespace tessavane

// The CLAP build's window under a real X server (the test runs inside
// xvfb-run): embedded in a container of the test's, opened and closed many
// times, resized by the host, and played with real pointer events through
// XTest, whose changes must reach the host as parameter gestures.

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clap/clap_host.h"
#include "display/x_windows.h"
#include "params/control_table.h"
#include "ui/layout.h"
#include "words/control_values.h"

// Xlib's macros (None, Bool, ...) clash with names in GoogleTest: last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tessavane {
namespace {

constexpr const char* pluginId = "org.harlomind.velmoraset.tessavane";

class ClapWindow : public testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display: run under xvfb-run";
        container = hostContainer(display);
        ASSERT_TRUE(instance.valid());
        gui = instance.gui();
        ASSERT_NE(gui, nullptr);
    }

    void TearDown() override
    {
        if (display == nullptr)
            return;
        XDestroyWindow(display, container);
        XCloseDisplay(display);
    }

    std::size_t childrenOf(Window window) const { return childCount(display, window); }

    Window embedded() const { return firstChild(display, container); }

    // The host's timers firing for a while, as its main loop would.
    void idleFor(std::chrono::milliseconds time)
    {
        XSync(display, False);
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            instance.fireTimers();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void embed(double scale = 1.0)
    {
        ASSERT_TRUE(gui->is_api_supported(instance.get(), CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->create(instance.get(), CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_scale(instance.get(), scale));
        clap_window_t parent{};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = container;
        ASSERT_TRUE(gui->set_parent(instance.get(), &parent));
        ASSERT_TRUE(gui->show(instance.get()));
        idleFor(std::chrono::milliseconds(60));
    }

    // The layout at the size the embedded window has.
    ui::Layout embeddedLayout() { return layoutOf(display, embedded()); }

    std::pair<int, int> pointOf(std::size_t row) { return controlOnScreen(display, embedded(), row); }

    void pointer(std::pair<int, int> at)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), at.first, at.second, CurrentTime);
        idleFor(std::chrono::milliseconds(30));
    }

    void button(unsigned int number, bool down)
    {
        XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
        idleFor(std::chrono::milliseconds(30));
    }

    // The embedded window's pixels inside `area`, row by row.
    std::vector<unsigned long> pixelsIn(const ui::Rect& area)
    {
        std::optional<std::vector<unsigned long>> pixels = pixelsOf(display, embedded(), area);
        if (!pixels)
            ADD_FAILURE() << "the window's pixels cannot be read";
        return pixels.value_or(std::vector<unsigned long>{});
    }

    Display* display = nullptr;
    Window container = 0;
    ClapLibrary library;
    ClapInstance instance{library, pluginId};
    const clap_plugin_gui_t* gui = nullptr;
};

TEST_F(ClapWindow, OpensAndClosesTwentyFiveTimesLeavingNothingBehind)
{
    // One round first: fonts and caches the process keeps are not the
    // window's.
    embed();
    gui->destroy(instance.get());
    const std::size_t descriptors = openDescriptors();
    const std::size_t topLevel = childrenOf(DefaultRootWindow(display));

    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        const bool floating = round % 5 == 4;
        if (floating) {
            ASSERT_TRUE(gui->create(instance.get(), CLAP_WINDOW_API_X11, true));
            ASSERT_TRUE(gui->show(instance.get()));
            idleFor(std::chrono::milliseconds(30));
            EXPECT_GT(childrenOf(DefaultRootWindow(display)), topLevel);
        } else {
            embed();
            EXPECT_EQ(childrenOf(container), 1u);
            std::uint32_t width = 0, height = 0;
            EXPECT_TRUE(gui->get_size(instance.get(), &width, &height));
            EXPECT_EQ(width, 960u);
            EXPECT_EQ(height, 600u);
        }
        EXPECT_EQ(instance.timers.size(), 1u);
        EXPECT_TRUE(gui->hide(instance.get()));
        gui->destroy(instance.get());
        XSync(display, False);
        EXPECT_EQ(childrenOf(container), 0u);
        EXPECT_EQ(childrenOf(DefaultRootWindow(display)), topLevel);
        EXPECT_TRUE(instance.timers.empty());
    }
    EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(ClapWindow, FollowsTheHostsSize)
{
    embed();
    EXPECT_TRUE(gui->can_resize(instance.get()));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(instance.get(), &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    EXPECT_EQ(hints.aspect_ratio_width * 600u, hints.aspect_ratio_height * 960u);
    ASSERT_TRUE(gui->set_size(instance.get(), 480, 300));
    idleFor(std::chrono::milliseconds(60));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->get_size(instance.get(), &width, &height));
    EXPECT_EQ(width, 480u);
    EXPECT_EQ(height, 300u);
    gui->destroy(instance.get());
}

// A drag is one gesture: begin, the values as they come, end when the
// button is up; the host asks for a flush to collect them.
TEST_F(ClapWindow, SendsTheUsersChangesAsGestures)
{
    const std::size_t FeedbackRow = 2;
    const clap_id feedback = ControlTable[FeedbackRow].port;
    embed();
    const std::pair<int, int> from = pointOf(FeedbackRow);
    pointer(from);
    button(1, true);
    for (int up = 10; up <= 60; up += 10)
        pointer({from.first, from.second - up});
    button(1, false);
    idleFor(std::chrono::milliseconds(60));
    EXPECT_GT(instance.flushRequests, 0);
    instance.flush();

    ASSERT_GE(instance.sent.size(), 3u);
    EXPECT_EQ(instance.sent.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(instance.sent.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const SentEvent& event : instance.sent)
        EXPECT_EQ(event.paramId, feedback);
    const SentEvent last = instance.sent[instance.sent.size() - 2];
    ASSERT_EQ(last.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_GT(last.value, ControlTable[FeedbackRow].defaultValue);
    EXPECT_EQ(instance.value(feedback), std::optional<double>(last.value));

    // A wheel burst is a gesture of its own, ended once the wheel rests.
    instance.sent.clear();
    pointer(from);
    button(4, true);
    button(4, false);
    idleFor(std::chrono::milliseconds(700));
    instance.flush();
    ASSERT_EQ(instance.sent.size(), 3u);
    EXPECT_EQ(instance.sent[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(instance.sent[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_GT(instance.sent[1].value, last.value);
    EXPECT_EQ(instance.sent[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    gui->destroy(instance.get());
}

// While the host's transport gives the tempo the window says so, in the
// title and on the Tempo control; the transport's tempo here is the Tempo
// parameter's own, so nothing else can tell the frames apart. A drag on
// Tempo meanwhile still sets the parameter, which plays once the transport
// stops giving a tempo; until then the control keeps showing the host's.
TEST_F(ClapWindow, SaysWhenTheHostsTransportGivesTheTempo)
{
    ASSERT_TRUE(instance.activate(48000.0));
    embed();
    pointer({2000, 1500}); // away from the window: no tooltip
    const ui::Layout layout = embeddedLayout();
    struct Frame {
        std::vector<unsigned long> title;
        std::vector<unsigned long> tempo;
    };
    const auto frameWith = [&](std::optional<double> transportTempo) {
        if (transportTempo)
            instance.transport = transportAt(*transportTempo);
        else
            instance.transport.reset();
        instance.run(512);
        idleFor(std::chrono::milliseconds(90));
        return Frame{pixelsIn(layout.title), pixelsIn(layout.controls[TempoRow])};
    };
    const ControlSpec& tempo = ControlTable[TempoRow];
    const Frame own = frameWith(std::nullopt);
    const Frame hosts = frameWith(tempo.defaultValue);
    EXPECT_GT(differingPixels(own.title, hosts.title), 30u) << "the title says the tempo is the host's";
    EXPECT_GT(differingPixels(own.tempo, hosts.tempo), 30u) << "the Tempo control says it shows the host's";
    const Frame stopped = frameWith(std::nullopt);
    EXPECT_EQ(differingPixels(own.title, stopped.title), 0u);
    EXPECT_EQ(differingPixels(own.tempo, stopped.tempo), 0u);

    frameWith(tempo.defaultValue);
    const std::pair<int, int> from = pointOf(TempoRow);
    pointer(from);
    button(1, true);
    for (int up = 10; up <= 50; up += 10)
        pointer({from.first, from.second - up});
    const Frame held = frameWith(tempo.defaultValue);
    // The frame drawn on the very tick that handles a motion, before the
    // next tick shows the host's tempo again: the host's all along.
    XTestFakeMotionEvent(display, DefaultScreen(display), from.first, from.second - 60, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    instance.fireTimers();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(differingPixels(held.tempo, pixelsIn(layout.controls[TempoRow])), 0u) << "mid-drag";
    EXPECT_EQ(differingPixels(held.title, pixelsIn(layout.title)), 0u) << "mid-drag";
    button(1, false);
    instance.flush();
    const std::optional<double> set = instance.value(tempo.port);
    ASSERT_TRUE(set);
    EXPECT_GT(*set, tempo.defaultValue) << "the drag set the parameter";
    const Frame afterDrag = frameWith(tempo.defaultValue);
    EXPECT_EQ(differingPixels(hosts.tempo, afterDrag.tempo), 0u) << "the host's tempo still shows";
    EXPECT_EQ(differingPixels(hosts.title, afterDrag.title), 0u);
    const Frame ownAgain = frameWith(std::nullopt);
    EXPECT_GT(differingPixels(own.tempo, ownAgain.tempo), 30u) << "the dragged tempo shows once the transport stops";
    gui->destroy(instance.get());
    instance.deactivate();
}

// What a host recording Touch automation needs of the stream it receives:
// per control, begin, at least one value, end, as often as the user took
// hold of it, and no value outside a gesture.
void expectBalancedGestures(const std::vector<SentEvent>& sent, clap_id id, int gestures)
{
    int begun = 0;
    bool open = false;
    int values = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const SentEvent& event = sent[i];
        SCOPED_TRACE(i);
        ASSERT_EQ(event.paramId, id);
        switch (event.type) {
        case CLAP_EVENT_PARAM_GESTURE_BEGIN:
            ASSERT_FALSE(open) << "a begin inside an open gesture";
            open = true;
            values = 0;
            ++begun;
            break;
        case CLAP_EVENT_PARAM_VALUE:
            ASSERT_TRUE(open) << "a value outside a gesture";
            ++values;
            break;
        case CLAP_EVENT_PARAM_GESTURE_END:
            ASSERT_TRUE(open) << "an end with no gesture open";
            EXPECT_GT(values, 0);
            open = false;
            break;
        default:
            FAIL() << "an event of type " << event.type;
        }
    }
    EXPECT_FALSE(open);
    EXPECT_EQ(begun, gestures);
}

// Clicks and drags on one control against the host's cycles: P presses, M
// drags 10 pixels further (up, then down on the next press, so the value
// never stops at an end), R releases, | is a host cycle (a flush). The
// window reads the pointer on each timer tick, so any number of presses and
// releases can fall into one cycle.
TEST_F(ClapWindow, GivesBalancedOrderedGesturesHoweverClicksFallIntoHostCycles)
{
    const std::size_t FeedbackRow = 2;
    const clap_id feedback = ControlTable[FeedbackRow].port;
    embed();
    const std::pair<int, int> from = pointOf(FeedbackRow);
    const char* scripts[] = {
        "PMR|PMR|", "PM|RPM|R|", "PMRPMR|", "P|M|R|P|M|R|", "PMRP|MMR|", "PMMRPMRPMR|", "PMR PMR PMR PMR|",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        instance.addParameter(0, feedback, 50.0);
        instance.flush();
        instance.sent.clear();
        int presses = 0;
        int dragged = 0;
        for (const char* step = script; *step != '\0'; ++step) {
            switch (*step) {
            case 'P':
                pointer(from);
                button(1, true);
                dragged = 0;
                ++presses;
                break;
            case 'M':
                dragged += presses % 2 == 1 ? -10 : 10;
                pointer({from.first, from.second + dragged});
                break;
            case 'R':
                button(1, false);
                break;
            case '|':
                instance.flush();
                break;
            default:
                idleFor(std::chrono::milliseconds(30));
                break;
            }
        }
        expectBalancedGestures(instance.sent, feedback, presses);
        ASSERT_FALSE(instance.sent.empty());
        EXPECT_EQ(instance.value(feedback), std::optional<double>(instance.sent[instance.sent.size() - 2].value));
    }
    gui->destroy(instance.get());
}

// The size contract: adjust_size gives the nearest size of the design's
// proportions, no smaller than the least the window works at; get_size
// reports what set_size set at once.
TEST_F(ClapWindow, KeepsTheSizeContract)
{
    struct Case {
        std::uint32_t width, height, adjustedWidth, adjustedHeight;
    };
    const Case cases[] = {
        {960, 600, 960, 600},   {1920, 1200, 1920, 1200}, {1000, 600, 960, 600},
        {1000, 700, 1000, 625}, {961, 601, 960, 600},     {1, 1, 864, 540},
        {0, 0, 864, 540},       {4000, 500, 864, 540},    {1600, 5000, 1600, 1000},
    };
    for (const Case& c : cases) {
        std::uint32_t width = c.width, height = c.height;
        ASSERT_TRUE(gui->adjust_size(instance.get(), &width, &height));
        EXPECT_EQ(width, c.adjustedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.adjustedHeight) << c.width << "x" << c.height;
        clap_gui_resize_hints_t hints{};
        ASSERT_TRUE(gui->get_resize_hints(instance.get(), &hints));
        EXPECT_EQ(std::uint64_t{width} * hints.aspect_ratio_height, std::uint64_t{height} * hints.aspect_ratio_width);
    }
    embed();
    for (const auto& [width, height] : {std::pair{1280u, 800u}, {864u, 540u}, {1040u, 650u}}) {
        ASSERT_TRUE(gui->set_size(instance.get(), width, height));
        std::uint32_t reportedWidth = 0, reportedHeight = 0;
        ASSERT_TRUE(gui->get_size(instance.get(), &reportedWidth, &reportedHeight));
        EXPECT_EQ(reportedWidth, width);
        EXPECT_EQ(reportedHeight, height);
    }
    gui->destroy(instance.get());
}

// Before set_parent there is no window yet: get_size tells the size it
// will open at, the design's at the host's scale, and it opens at that
// size; made, it keeps its scale and the host resizes it instead.
TEST_F(ClapWindow, OpensAtTheSizeItToldForTheHostsScale)
{
    struct Case {
        double scale;
        std::uint32_t width, height;
    };
    for (const Case& c : {Case{1.5, 1440, 900}, Case{1.25, 1200, 750}}) {
        SCOPED_TRACE(c.scale);
        ASSERT_TRUE(gui->create(instance.get(), CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_scale(instance.get(), c.scale));
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE(gui->get_size(instance.get(), &width, &height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        gui->destroy(instance.get());

        embed(c.scale);
        XWindowAttributes attributes{};
        ASSERT_NE(XGetWindowAttributes(display, embedded(), &attributes), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(attributes.width), c.width);
        EXPECT_EQ(static_cast<std::uint32_t>(attributes.height), c.height);
        EXPECT_FALSE(gui->set_scale(instance.get(), 2.0));
        ASSERT_TRUE(gui->get_size(instance.get(), &width, &height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        gui->destroy(instance.get());
    }
}

// Embedded, the window says it wants to be mapped (or not) in _XEMBED_INFO,
// as XEmbed asks; it is no floating window to be transient for another.
TEST_F(ClapWindow, CarriesXEmbedInfoWhenEmbedded)
{
    embed();
    const auto info = [&] { return xembedInfo(display, embedded()); };
    EXPECT_EQ(info(), (std::vector<long>{0, 1}));
    ASSERT_TRUE(gui->hide(instance.get()));
    EXPECT_EQ(info(), (std::vector<long>{0, 0}));
    ASSERT_TRUE(gui->show(instance.get()));
    EXPECT_EQ(info(), (std::vector<long>{0, 1}));
    clap_window_t owner{};
    owner.api = CLAP_WINDOW_API_X11;
    owner.x11 = container;
    EXPECT_FALSE(gui->set_transient(instance.get(), &owner));
    gui->destroy(instance.get());
}

// Floating, the window stays above its owner, and the host hears once that
// the user closed it, however many timer ticks follow; shown again and
// closed again, once more.
TEST_F(ClapWindow, FloatsAboveItsOwnerAndReportsAClosingOnce)
{
    ASSERT_TRUE(gui->create(instance.get(), CLAP_WINDOW_API_X11, true));
    clap_window_t owner{};
    owner.api = CLAP_WINDOW_API_X11;
    owner.x11 = container;
    ASSERT_TRUE(gui->set_transient(instance.get(), &owner));
    ASSERT_TRUE(gui->show(instance.get()));
    idleFor(std::chrono::milliseconds(60));
    const Window floating = [&] {
        Window root, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        Window found = 0;
        for (unsigned int i = 0; i < count; ++i) {
            Window transientFor = 0;
            if (XGetTransientForHint(display, children[i], &transientFor) && transientFor == container)
                found = children[i];
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }();
    ASSERT_NE(floating, 0u) << "no top-level window is transient for the owner";

    const auto closeByWindowManager = [&] {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = floating;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, floating, False, NoEventMask, &event);
        idleFor(std::chrono::milliseconds(200));
    };
    closeByWindowManager();
    EXPECT_EQ(instance.windowClosures, 1);
    ASSERT_TRUE(gui->show(instance.get()));
    idleFor(std::chrono::milliseconds(60));
    EXPECT_EQ(instance.windowClosures, 1);
    closeByWindowManager();
    EXPECT_EQ(instance.windowClosures, 2);
    gui->destroy(instance.get());
}

// What plays reaches the window from the audio thread: a held chord and then
// the applied one change the title (and the retuned taps); while the host's
// bypass is on, the echoes already in the line ring out, and the window's
// timeline shows them lit until controller 120 clears the line.
TEST_F(ClapWindow, ShowsTheHeldChordAndTheEchoesRingingOutWhileBypassed)
{
    ASSERT_TRUE(instance.activate(48000.0));
    embed();
    pointer({2000, 1500}); // away from the window: no tooltip
    const ui::Layout layout = embeddedLayout();
    instance.input.assign(48000 * 4, 0.0f);
    const auto shown = [&](const ui::Rect& area) {
        instance.run(512);
        idleFor(std::chrono::milliseconds(90));
        return pixelsIn(area);
    };
    const std::vector<unsigned long> noChord = shown(layout.title);
    for (const int key : {60, 64, 67})
        instance.addNote(0, CLAP_EVENT_NOTE_ON, 0, key, 0.8);
    const std::vector<unsigned long> holding = shown(layout.title);
    EXPECT_GT(differingPixels(noChord, holding), 30u) << "holding C4 E4 G4";
    for (const int key : {60, 64, 67})
        instance.addNote(0, CLAP_EVENT_NOTE_OFF, 0, key, 0.0);
    const std::vector<unsigned long> applied = shown(layout.title);
    EXPECT_GT(differingPixels(noChord, applied), 30u) << "chord C4 E4 G4";
    EXPECT_GT(differingPixels(holding, applied), 10u) << "held, then applied";

    // A loud second into the line, then bypass with silence coming in.
    for (std::size_t i = 0; i < 48000; ++i)
        instance.input[instance.position + i] = (i % 97 < 48) ? 0.5f : -0.5f;
    instance.run(48000, 512);
    instance.addParameter(0, 41, 1.0);
    instance.run(4800, 512);
    const std::vector<unsigned long> ringing = shown(layout.timeline);
    instance.addMidi(0, 0xB0, 120, 0);
    instance.run(9600, 512);
    const std::vector<unsigned long> cleared = shown(layout.timeline);
    EXPECT_GT(differingPixels(ringing, cleared), 30u) << "the echoes lit the timeline while bypassed";
    EXPECT_EQ(instance.value(41), std::optional<double>(1.0));
    gui->destroy(instance.get());
    instance.deactivate();
}

} // namespace
} // namespace tessavane

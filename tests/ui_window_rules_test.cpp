#include <cmath>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "ui/window_rules.h"

// The window's rules without a display: sequences of pointer, wheel and key
// events and the passing of time, against what the host is asked to do.
namespace tessavane::ui {
namespace {

const Layout layout = layoutFor(designWidth, designHeight);

constexpr std::size_t t1Time = tapControlRow(0, TapTime);
constexpr std::size_t t1Level = tapControlRow(0, TapLevel);
constexpr std::size_t t1Note = tapControlRow(0, TapNote);
constexpr std::size_t t1Octave = tapControlRow(0, TapOctave);

struct Point {
    double x;
    double y;
};

// A point on a control: `across` its width, halfway down.
Point on(std::size_t row, double across = 0.5)
{
    const Rect& r = layout.controls[row];
    return {r.x + r.width * across, r.y + r.height * 0.5};
}

// The host's record: "+symbol" taken hold of, "-symbol" let go,
// "symbol=value" written, "open symbol" and "close" for the field.
std::string entryOf(const WindowAction& action)
{
    const std::string symbol = ControlTable[action.row].symbol;
    switch (action.kind) {
    case WindowAction::Kind::Write: {
        char value[32];
        std::snprintf(value, sizeof value, "%g", static_cast<double>(action.value));
        return symbol + "=" + value;
    }
    case WindowAction::Kind::Grab:
        return "+" + symbol;
    case WindowAction::Kind::LetGo:
        return "-" + symbol;
    case WindowAction::Kind::OpenField:
        return "open " + symbol;
    case WindowAction::Kind::CloseField:
        return "close";
    }
    return {};
}

// One event at a time in milliseconds since the window opened; after each,
// time is passed as the window's idle call passes it.
struct Step {
    int ms;
    std::function<void(WindowRules&, WindowTime)> act;
};

Step press(Point p, int ms, Modifiers modifiers = {})
{
    return {ms, [=](WindowRules& r, WindowTime t) { r.press(PointerButton::Main, p.x, p.y, modifiers, t); }};
}

Step release(Point p, int ms)
{
    return {ms, [=](WindowRules& r, WindowTime t) { r.release(PointerButton::Main, p.x, p.y, t); }};
}

Step moveTo(Point p, int ms, Modifiers modifiers = {})
{
    return {ms, [=](WindowRules& r, WindowTime t) { r.move(p.x, p.y, modifiers, t); }};
}

Step click(Point p, int ms, Modifiers modifiers = {})
{
    return {ms, [=](WindowRules& r, WindowTime t) {
                r.press(PointerButton::Main, p.x, p.y, modifiers, t);
                r.release(PointerButton::Main, p.x, p.y, t);
            }};
}

Step rightClick(Point p, int ms)
{
    return {ms, [=](WindowRules& r, WindowTime t) {
                r.press(PointerButton::Menu, p.x, p.y, {}, t);
                r.release(PointerButton::Menu, p.x, p.y, t);
            }};
}

Step wheel(Point p, int ms, int notchesUp, Modifiers modifiers = {})
{
    const PointerButton button = notchesUp > 0 ? PointerButton::WheelUp : PointerButton::WheelDown;
    return {ms, [=](WindowRules& r, WindowTime t) {
                r.press(button, p.x, p.y, modifiers, t);
                r.release(button, p.x, p.y, t);
            }};
}

Step typed(std::string text, int ms, Modifiers modifiers = {})
{
    return {ms, [=](WindowRules& r, WindowTime t) {
                for (const char c : text)
                    r.key(KeyName::Other, std::string(1, c), modifiers, t);
            }};
}

Step keyPress(KeyName name, int ms)
{
    return {ms, [=](WindowRules& r, WindowTime t) { r.key(name, {}, {}, t); }};
}

Step pass(int ms)
{
    return {ms, [](WindowRules&, WindowTime) {}};
}

std::vector<std::string> play(WindowRules& rules, const std::vector<Step>& steps)
{
    std::vector<std::string> log;
    for (const Step& step : steps) {
        const WindowTime now{step.ms};
        step.act(rules, now);
        rules.advance(now);
        for (const WindowAction& action : rules.takeActions())
            log.push_back(entryOf(action));
    }
    return log;
}

std::string writeOf(std::size_t row, float value)
{
    return entryOf({WindowAction::Kind::Write, row, value});
}

struct Sequence {
    const char* name;
    ControlValues start;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

void PrintTo(const Sequence& sequence, std::ostream* out)
{
    *out << sequence.name;
}

ControlValues startingWith(std::size_t row, float value)
{
    ControlValues values = defaultControlValues();
    values[row] = value;
    return values;
}

const Point t1TimeForward = on(t1Time, 0.9);
const Point t1TimeValue = on(t1Time, 0.5);
const float t1Default = ControlTable[t1Time].defaultValue; // 7: 1/8
const float tempoDefault = ControlTable[TempoRow].defaultValue;

// Tempo after wheel notches from its default, one at a time.
float tempoNotches(std::initializer_list<int> notches)
{
    float value = tempoDefault;
    for (const int notch : notches)
        value = wheelValue(ControlTable[TempoRow], value, notch, false);
    return value;
}

class EventSequence : public testing::TestWithParam<Sequence> {};

TEST_P(EventSequence, AsksTheHostForWhatFollows)
{
    const Sequence& sequence = GetParam();
    WindowRules rules(layout);
    for (std::size_t row = 0; row < controlCount; ++row)
        rules.setControl(row, sequence.start[row]);
    EXPECT_EQ(play(rules, sequence.steps), sequence.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, EventSequence,
    testing::Values(
        // A click's step is held on for a while after its write, so that a
        // host recording touches sees the gesture last.
        Sequence{"ClickOnAnArrowStepsAndHoldsOn",
                 defaultControlValues(),
                 {click(t1TimeForward, 0), pass(399), pass(400)},
                 {"+t1Time", writeOf(t1Time, t1Default + 1), "-t1Time"}},
        Sequence{"FastClicksAreOneHeldGestureWithAStepEach",
                 defaultControlValues(),
                 {click(t1TimeForward, 0), click(t1TimeForward, 50), click(t1TimeForward, 100),
                  click(t1TimeForward, 150), click(t1TimeForward, 200), pass(599), pass(600)},
                 {"+t1Time", writeOf(t1Time, 8), writeOf(t1Time, 9), writeOf(t1Time, 10), writeOf(t1Time, 11),
                  writeOf(t1Time, 12), "-t1Time"}},
        // The hold is counted from the last click: one that comes after it
        // ended starts a gesture of its own.
        Sequence{
            "ClicksAcrossAHoldsEnd",
            defaultControlValues(),
            {click(t1TimeForward, 0), click(t1TimeForward, 300), pass(699), pass(700), click(t1TimeForward, 701),
             pass(1101)},
            {"+t1Time", writeOf(t1Time, 8), writeOf(t1Time, 9), "-t1Time", "+t1Time", writeOf(t1Time, 10), "-t1Time"}},
        Sequence{"ClickOnTheBackArrowStepsBack",
                 defaultControlValues(),
                 {click(on(t1Time, 0.1), 0), pass(400)},
                 {"+t1Time", writeOf(t1Time, t1Default - 1), "-t1Time"}},
        // A click on a value writes nothing; its press and release are a
        // gesture of no length.
        Sequence{"ClickOnAValueWritesNothing",
                 defaultControlValues(),
                 {click(t1TimeValue, 0), pass(1000)},
                 {"+t1Time", "-t1Time"}},
        Sequence{"DoubleClickReturnsToTheDefaultAndHoldsOn",
                 startingWith(t1Time, 12),
                 {click(t1TimeValue, 0), click(t1TimeValue, 399), pass(798), pass(799)},
                 {"+t1Time", "-t1Time", "+t1Time", writeOf(t1Time, t1Default), "-t1Time"}},
        Sequence{"TwoClicksTooFarApartAreNoDoubleClick",
                 startingWith(t1Time, 12),
                 {click(t1TimeValue, 0), click(t1TimeValue, 400), pass(2000)},
                 {"+t1Time", "-t1Time", "+t1Time", "-t1Time"}},
        Sequence{"ADragBetweenTwoClicksMakesNoDoubleClick",
                 startingWith(t1Level, 50),
                 {click(on(t1Level), 0), press(on(t1Level), 500), moveTo({on(t1Level).x, on(t1Level).y - 4}, 510),
                  release({on(t1Level).x, on(t1Level).y - 4}, 520), click(on(t1Level), 600), pass(2000)},
                 {"+t1Level", "-t1Level", "+t1Level", writeOf(t1Level, 52), "-t1Level", "+t1Level", "-t1Level"}},
        Sequence{"ControlClickReturnsToTheDefault",
                 startingWith(t1Level, 50),
                 {click(on(t1Level), 0, {.control = true}), pass(399), pass(400)},
                 {"+t1Level", writeOf(t1Level, 80), "-t1Level"}},
        Sequence{"ControlClickOnAnArrowResetsRatherThanSteps",
                 startingWith(t1Time, 12),
                 {click(t1TimeForward, 0, {.control = true}), pass(400)},
                 {"+t1Time", writeOf(t1Time, t1Default), "-t1Time"}}),
    [](const testing::TestParamInfo<Sequence>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    DragsAndWheels, EventSequence,
    testing::Values(
        // A drag lets go at its release: it has lasted already.
        Sequence{"ADragIsOneGestureEndedByTheRelease",
                 startingWith(t1Level, 50),
                 {press(on(t1Level), 0), moveTo({on(t1Level).x, on(t1Level).y - 10}, 20),
                  moveTo({on(t1Level).x, on(t1Level).y - 20}, 40), release({on(t1Level).x, on(t1Level).y - 20}, 60)},
                 {"+t1Level", writeOf(t1Level, 55), writeOf(t1Level, 60), "-t1Level"}},
        Sequence{"ShiftDragsInTenths",
                 startingWith(t1Level, 50),
                 {press(on(t1Level), 0, {.shift = true}),
                  moveTo({on(t1Level).x, on(t1Level).y - 20}, 20, {.shift = true}),
                  release({on(t1Level).x, on(t1Level).y - 20}, 40)},
                 {"+t1Level", writeOf(t1Level, 51), "-t1Level"}},
        Sequence{"ControlDragsInTenthsAndResetsNothing",
                 startingWith(t1Level, 50),
                 {press(on(t1Level), 0, {.control = true}),
                  moveTo({on(t1Level).x, on(t1Level).y - 20}, 20, {.control = true}),
                  release({on(t1Level).x, on(t1Level).y - 20}, 40)},
                 {"+t1Level", writeOf(t1Level, 51), "-t1Level"}},
        // A burst of notches is one gesture; the rest is counted from the
        // last notch.
        Sequence{"AWheelBurstEndsOnceTheWheelRests",
                 defaultControlValues(),
                 {wheel(on(TempoRow), 0, 1), wheel(on(TempoRow), 300, 1), wheel(on(TempoRow), 600, -1), pass(999),
                  pass(1000)},
                 {"+tempo", writeOf(TempoRow, tempoNotches({1})), writeOf(TempoRow, tempoNotches({1, 1})),
                  writeOf(TempoRow, tempoNotches({1, 1, -1})), "-tempo"}},
        Sequence{"ShiftWheelsInFineNotches",
                 defaultControlValues(),
                 {wheel(on(TempoRow), 0, 1, {.shift = true}), pass(400)},
                 {"+tempo", writeOf(TempoRow, wheelValue(ControlTable[TempoRow], tempoDefault, 1, true)), "-tempo"}},
        Sequence{"AWheelNotchOverNothingDoesNothing", defaultControlValues(), {wheel({2, 2}, 0, 1), pass(1000)}, {}}),
    [](const testing::TestParamInfo<Sequence>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    TheField, EventSequence,
    testing::Values(
        // A typed value is held on after its write, like a click's.
        Sequence{"ATypedValueIsWrittenAndHeldOn",
                 defaultControlValues(),
                 {rightClick(on(TempoRow), 0), typed("96", 100), keyPress(KeyName::Enter, 200), pass(599), pass(600)},
                 {"open tempo", "+tempo", writeOf(TempoRow, 96), "close", "-tempo"}},
        Sequence{"APitchSetsNoteAndOctaveInOneHold",
                 defaultControlValues(),
                 {rightClick(on(t1Note), 0), typed("C#4", 100), keyPress(KeyName::Enter, 200), pass(600)},
                 {"open t1Note", "+t1Note", "+t1Octave", writeOf(t1Note, 1), writeOf(t1Octave, 3), "close", "-t1Note",
                  "-t1Octave"}},
        Sequence{"RefusedTextWritesNothingAndEscapeLeaves",
                 defaultControlValues(),
                 {rightClick(on(TempoRow), 0), typed("fast", 100), keyPress(KeyName::Enter, 200),
                  keyPress(KeyName::Escape, 300), pass(1000)},
                 {"open tempo", "close"}},
        Sequence{"BackspaceAndControlKeysEditOnlyWhatIsTyped",
                 defaultControlValues(),
                 {rightClick(on(TempoRow), 0), typed("95", 100), keyPress(KeyName::Backspace, 110), typed("7", 120),
                  typed("1", 130, {.control = true}), typed("1", 140, {.alt = true}), keyPress(KeyName::Enter, 200),
                  pass(600)},
                 {"open tempo", "+tempo", writeOf(TempoRow, 97), "close", "-tempo"}},
        Sequence{"PressesOnTheOpenFieldChangeNothing",
                 defaultControlValues(),
                 {rightClick(on(TempoRow), 0), click(on(TempoRow), 100), wheel(on(TempoRow), 150, 1),
                  keyPress(KeyName::Escape, 200), pass(1000)},
                 {"open tempo", "close"}},
        Sequence{"APressElsewhereLeavesTheFieldWritingNothing",
                 defaultControlValues(),
                 {rightClick(on(TempoRow), 0), typed("96", 50), click({2, 2}, 100), pass(1000)},
                 {"open tempo", "close"}},
        Sequence{"ReturnOverAControlOpensTheField",
                 defaultControlValues(),
                 {moveTo(on(TempoRow), 0), keyPress(KeyName::Enter, 50), typed("100", 60), keyPress(KeyName::Enter, 70),
                  pass(470)},
                 {"open tempo", "+tempo", writeOf(TempoRow, 100), "close", "-tempo"}},
        Sequence{"OtherKeysOverTheClosedWindowDoNothing",
                 defaultControlValues(),
                 {moveTo(on(TempoRow), 0), typed(" 5a", 50), keyPress(KeyName::Escape, 60), pass(1000)},
                 {}}),
    [](const testing::TestParamInfo<Sequence>& info) { return info.param.name; });

// Every one-shot change keeps its control held for at least the hold time
// after its write, counted on the window's clock in idle steps.
TEST(GestureHold, EveryOneShotChangeLastsAtLeastTheHoldTime)
{
    struct Case {
        const char* name;
        ControlValues start;
        std::vector<Step> steps; // the change, written at `writtenAt`
        int writtenAt;
        std::size_t row;
    };
    const Case cases[] = {
        {"click step", defaultControlValues(), {click(t1TimeForward, 0)}, 0, t1Time},
        {"control click", startingWith(t1Level, 50), {click(on(t1Level), 0, {.control = true})}, 0, t1Level},
        {"double click", startingWith(t1Time, 12), {click(t1TimeValue, 0), click(t1TimeValue, 100)}, 100, t1Time},
        {"typed value",
         defaultControlValues(),
         {rightClick(on(TempoRow), 0), typed("96", 10), keyPress(KeyName::Enter, 20)},
         20,
         TempoRow},
        {"wheel notch", defaultControlValues(), {wheel(on(TempoRow), 0, 1)}, 0, TempoRow},
    };
    for (const Case& c : cases) {
        WindowRules rules(layout);
        for (std::size_t row = 0; row < controlCount; ++row)
            rules.setControl(row, c.start[row]);
        std::vector<Step> steps = c.steps;
        for (int ms = c.writtenAt + 10; ms <= c.writtenAt + 1000; ms += 10)
            steps.push_back(pass(ms));
        // Replayed step by step to find when the control was let go.
        std::optional<int> lettingGo;
        for (const Step& step : steps) {
            const std::vector<std::string> log = play(rules, {step});
            for (const std::string& entry : log)
                if (entry == "-" + std::string(ControlTable[c.row].symbol))
                    lettingGo = step.ms;
        }
        ASSERT_TRUE(lettingGo) << c.name;
        EXPECT_GE(*lettingGo - c.writtenAt, gestureHold.count()) << c.name;
        EXPECT_LT(*lettingGo - c.writtenAt, gestureHold.count() + 20) << c.name << ": not held on for ever";
    }
}

// The timeline as the window last drew it at the design size.
TimelineScene drawnScene(const ControlValues& values)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
    cairo_t* cr = cairo_create(surface);
    const TimelineScene scene = timelineScene(cr, layout, values, {}, timelineBeats(values));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return scene;
}

// A marker on the timeline moves its tap's Time or its Level, whichever the
// drag's first pixels lean to, and by how far the pointer goes, not by where
// it was grabbed.
TEST(MarkerDrag, MovesOneThingChosenByTheFirstPixels)
{
    const ControlValues values = defaultControlValues();
    const TimelineScene scene = drawnScene(values);
    const TapMarkerPlace& head = scene.taps[1];
    const double eighth = scene.plot.xForBeats(0.5) - scene.plot.xForBeats(0.0);
    const double tenthHigh = scene.plot.area.height * 0.1;
    const std::size_t t2Time = tapControlRow(1, TapTime);
    const std::size_t t2Level = tapControlRow(1, TapLevel);
    const float level = values[t2Level];
    // Grabbed off its centre, as a hand grabs it.
    const Point grab{head.headX + 3.0, head.headY - 4.0};
    struct Case {
        const char* name;
        std::vector<Point> path; // relative to the grab
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"grabbed and let go", {}, {}},
        {"moved less than it takes to choose", {{2, 3}, {-3, -2}}, {}},
        // One 8th note to the right (1/8 becomes 1/4), wandering up and
        // down on the way: the level stays.
        // 1/8 D on the way.
        {"sideways",
         {{5, 1}, {eighth / 2, -3}, {eighth, 4}},
         {"+t2Time", writeOf(t2Time, 9), writeOf(t2Time, 10), "-t2Time"}},
        // A tenth of the timeline's height up, wandering sideways.
        {"up",
         {{1, -tenthHigh / 2}, {-6, -tenthHigh}},
         {"+t2Level", writeOf(t2Level, level + 5), writeOf(t2Level, level + 10), "-t2Level"}},
    };
    for (const Case& c : cases) {
        WindowRules rules(layout);
        rules.timelineDrawn(scene);
        std::vector<Step> steps{press(grab, 0)};
        int ms = 0;
        for (const Point& offset : c.path)
            steps.push_back(moveTo({grab.x + offset.x, grab.y + offset.y}, ms += 20));
        const Point last = c.path.empty() ? Point{0, 0} : c.path.back();
        steps.push_back(release({grab.x + last.x, grab.y + last.y}, ms += 20));
        steps.push_back(pass(ms + 1000));
        EXPECT_EQ(play(rules, steps), c.expected) << c.name;
    }
}

// Hosts hand a window zeros for every output before the plug-in has run
// (and some after it stops): a played pitch no tap can play. The window
// shows only reports the plug-in can have made, and keeps the last one.
TEST(Reports, OnlyWhatThePluginCanHavePlayedIsShown)
{
    WindowRules rules(layout);
    const auto pitchOfTap2 = [&] { return rules.reported().taps[1].playedPitch.now; };
    const auto levelOfTap2 = [&] { return rules.reported().taps[1].playedLevel.now; };
    for (std::uint32_t port = 42; port <= 60; ++port)
        rules.setReported(port, 0.0f);
    rules.advance(WindowTime{30});
    EXPECT_FALSE(pitchOfTap2()) << "no report yet";
    EXPECT_FALSE(levelOfTap2());
    EXPECT_EQ(chordText(rules.reported()), "");
    rules.takeRedraw();

    // The plug-in runs: every tap's pitch and level.
    for (std::size_t tap = 0; tap < 4; ++tap) {
        rules.setReported(static_cast<std::uint32_t>(47 + 3 * tap), tap == 1 ? 64.0f : 69.0f);
        rules.setReported(static_cast<std::uint32_t>(48 + 3 * tap), 20.0f);
    }
    rules.advance(WindowTime{60});
    EXPECT_EQ(pitchOfTap2(), 64.0f);
    EXPECT_EQ(levelOfTap2(), 20.0f);
    EXPECT_TRUE(rules.takeRedraw());

    // The host stops running it and hands out zeros again.
    for (std::uint32_t port = 42; port <= 60; ++port)
        rules.setReported(port, 0.0f);
    rules.advance(WindowTime{90});
    EXPECT_EQ(pitchOfTap2(), 64.0f) << "the last report stays";
    EXPECT_EQ(levelOfTap2(), 20.0f);
    EXPECT_FALSE(rules.takeRedraw());
}

TEST(Reports, AChordIsShownOnceReported)
{
    WindowRules rules(layout);
    for (const auto& [port, value] : {std::pair{42u, 60.0f}, {43u, 64.0f}, {44u, 67.0f}, {46u, 1.0f}})
        rules.setReported(port, value);
    EXPECT_EQ(chordText(rules.reported()), "") << "judged at the next idle step";
    rules.advance(WindowTime{10});
    EXPECT_EQ(chordText(rules.reported()), "holding C4 E4 G4");
}

TEST(Tooltip, ShowsOnceThePointerRestsAndHidesOnMotion)
{
    WindowRules rules(layout);
    play(rules, {moveTo(on(t1Level), 0), pass(699)});
    EXPECT_FALSE(rules.tooltip());
    play(rules, {pass(700)});
    ASSERT_TRUE(rules.tooltip());
    EXPECT_EQ(rules.tooltip()->row, t1Level);
    play(rules, {moveTo(on(t1Level, 0.6), 710)});
    EXPECT_FALSE(rules.tooltip());
    // Not while a press holds a control.
    play(rules, {press(on(t1Level, 0.6), 720), pass(2000)});
    EXPECT_FALSE(rules.tooltip());
}

} // namespace
} // namespace tessavane::ui

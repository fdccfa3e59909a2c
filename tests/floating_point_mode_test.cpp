// run switches the calling thread to flush-to-zero for the length of the
// call and must hand the thread back in exactly the floating-point control
// state it came in with, whatever that state was and whichever way run
// returns.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/direct_plugin.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace tessavane {
namespace {

#if defined(__x86_64__) || defined(__i386__)
using ControlState = std::uint64_t;

ControlState readControlState()
{
    return _mm_getcsr();
}

void writeControlState(ControlState state)
{
    _mm_setcsr(static_cast<unsigned int>(state));
}

// MXCSR: flush-to-zero, denormals-are-zero, the rounding mode and the
// sticky exception flags (the exception masks stay set, so no trap fires).
constexpr ControlState flushToZeroBit = 0x8000;
constexpr ControlState denormalsAreZeroBit = 0x0040;
constexpr ControlState roundTowardZero = 0x6000;
constexpr ControlState roundUp = 0x4000;
constexpr ControlState stickyFlags = 0x003F;
constexpr ControlState roundingBits = 0x6000;
#elif defined(__aarch64__)
using ControlState = std::uint64_t;

ControlState readControlState()
{
    ControlState state;
    asm volatile("mrs %0, fpcr" : "=r"(state));
    return state;
}

void writeControlState(ControlState state)
{
    asm volatile("msr fpcr, %0" : : "r"(state));
}

// FPCR: FZ and the rounding mode; the flags live in FPSR, which run does
// not promise to keep.
constexpr ControlState flushToZeroBit = ControlState{1} << 24;
constexpr ControlState denormalsAreZeroBit = 0;
constexpr ControlState roundTowardZero = ControlState{3} << 22;
constexpr ControlState roundUp = ControlState{1} << 22;
constexpr ControlState stickyFlags = 0;
constexpr ControlState roundingBits = ControlState{3} << 22;
#else
#error "no floating-point control state test for this processor"
#endif

struct CallerMode {
    const char* name;
    ControlState set;   // bits the caller switches on
    ControlState clear; // bits the caller switches off
};

std::vector<CallerMode> callerModes()
{
    std::vector<CallerMode> modes = {
        {"as the thread starts", 0, 0},
        {"flush-to-zero already on", flushToZeroBit, 0},
        {"round toward zero", roundTowardZero, roundingBits},
        {"round up", roundUp, roundingBits},
    };
    if (denormalsAreZeroBit != 0)
        modes.push_back({"denormals-are-zero already on", denormalsAreZeroBit, 0});
    if (stickyFlags != 0) {
        modes.push_back({"every sticky flag raised", stickyFlags, 0});
        modes.push_back({"every sticky flag clear", 0, stickyFlags});
    }
    return modes;
}

struct ReturnPath {
    const char* name;
    std::function<void(DirectPlugin&)> call;
};

std::vector<ReturnPath> returnPaths()
{
    return {
        {"a full block", [](DirectPlugin& p) { p.run(512); }},
        {"0 frames", [](DirectPlugin& p) { p.run(0); }},
        {"a block split by MIDI",
         [](DirectPlugin& p) {
             p.queueMidi(100, 0x90, 60, 100);
             p.queueMidi(200, 0x80, 60, 0);
             p.queueMidi(300, 0xB0, 120, 0);
             p.run(512);
         }},
        {"input unconnected",
         [](DirectPlugin& p) {
             p.connect(0, nullptr);
             p.run(512);
             p.connectAll();
         }},
        {"right output unconnected",
         [](DirectPlugin& p) {
             p.connect(2, nullptr);
             p.run(512);
             p.connectAll();
         }},
        {"without a MIDI port",
         [](DirectPlugin& p) {
             p.connect(directMidiPort, nullptr);
             p.run(512);
             p.connectAll();
         }},
    };
}

TEST(RunFloatingPointState, RunLeavesTheCallersStateAsItFoundIt)
{
    DirectPlugin plugin(48000.0);
    ASSERT_TRUE(plugin.valid());
    plugin.activate();
    for (std::size_t i = 0; i < 512; ++i)
        plugin.input[i] = i % 64 == 0 ? 0.8f : 1e-39f;

    const ControlState original = readControlState();
    for (const CallerMode& mode : callerModes()) {
        for (const ReturnPath& path : returnPaths()) {
            const ControlState caller = (original & ~mode.clear) | mode.set;
            writeControlState(caller);
            const ControlState before = readControlState();
            path.call(plugin);
            const ControlState after = readControlState();
            writeControlState(original);
            EXPECT_EQ(after, before) << "caller " << mode.name << ", run with " << path.name;
            EXPECT_EQ(before, caller) << mode.name << " could not be set";
        }
    }
}

// Inside run the engine computes with denormals taken as zero: a denormal
// input sample reaches the dry output as exactly 0, although outside run the
// same product keeps its value.
TEST(RunFloatingPointState, RunComputesWithDenormalsFlushed)
{
    DirectPlugin plugin(48000.0);
    ASSERT_TRUE(plugin.valid());
    // Dry only, unity gain: every output sample is input x 1.
    plugin.control("mix") = 0.0f;
    for (int tap = 1; tap <= 4; ++tap)
        plugin.control(tapSymbol(tap, "Level")) = 0.0f;
    plugin.activate();

    const ControlState original = readControlState();
    writeControlState(original & ~(flushToZeroBit | denormalsAreZeroBit));
    volatile float denormal = 1e-39f;
    volatile float one = 1.0f;
    std::fill(plugin.input.begin(), plugin.input.end(), static_cast<float>(denormal));
    plugin.run(256);
    const float outsideRun = denormal * one;
    writeControlState(original);

    EXPECT_NE(outsideRun, 0.0f);
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(plugin.left[i], 0.0f) << "frame " << i;
        ASSERT_EQ(plugin.right[i], 0.0f) << "frame " << i;
    }
}

} // namespace
} // namespace tessavane

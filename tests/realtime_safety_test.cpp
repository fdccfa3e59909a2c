// The audio-thread calls of the plug-in (connect_port, activate, run,
// deactivate) must not touch the heap or take a lock. This program replaces
// the allocator entry points and pthread_mutex_lock with counting versions
// that forward to the real ones, and counts while those calls run.
//
// Under AddressSanitizer the sanitizer owns malloc and friends, and a second
// definition here would break it; there only operator new and delete are
// replaced and counted, and the malloc and mutex checks are skipped.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>

#include "plugin/lv2_interface.h"
#include "support/direct_plugin.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESSAVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSAVANE_ASAN 1
#endif
#endif
#ifndef TESSAVANE_ASAN
#define TESSAVANE_ASAN 0
#endif

namespace {

struct Counts {
    std::uint64_t mallocs = 0; // malloc, calloc, realloc
    std::uint64_t frees = 0;   // free
    std::uint64_t news = 0;    // every operator new
    std::uint64_t deletes = 0; // every operator delete
    std::uint64_t locks = 0;   // pthread_mutex_lock

    std::uint64_t total() const { return mallocs + frees + news + deletes + locks; }
};

std::atomic<bool> counting{false};
std::atomic<std::uint64_t> mallocCount{0};
std::atomic<std::uint64_t> freeCount{0};
std::atomic<std::uint64_t> newCount{0};
std::atomic<std::uint64_t> deleteCount{0};
std::atomic<std::uint64_t> lockCount{0};

void note(std::atomic<std::uint64_t>& counter)
{
    if (counting.load(std::memory_order_relaxed))
        counter.fetch_add(1, std::memory_order_relaxed);
}

// Counts what `action` does on this thread's heap and locks.
template <class Action> Counts countDuring(Action&& action)
{
    for (auto* counter : {&mallocCount, &freeCount, &newCount, &deleteCount, &lockCount})
        counter->store(0);
    counting.store(true);
    action();
    counting.store(false);
    return {mallocCount.load(), freeCount.load(), newCount.load(), deleteCount.load(), lockCount.load()};
}

// Keeps the optimiser from pairing up and removing an allocation whose
// result it can see is unused.
void escape(void* pointer)
{
    asm volatile("" : : "g"(pointer) : "memory");
}

void* allocateOrThrow(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t>(alignment);
    void* p = nullptr;
    if (posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0)
        return nullptr;
    return p;
}

} // namespace

#if !TESSAVANE_ASAN
// glibc's own allocator under its exported internal names, so the
// replacements below can forward without looking anything up.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) noexcept
{
    note(mallocCount);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    note(mallocCount);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) noexcept
{
    note(mallocCount);
    return __libc_realloc(pointer, size);
}

void free(void* pointer) noexcept
{
    note(freeCount);
    __libc_free(pointer);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    using Lock = int (*)(pthread_mutex_t*);
    // Looked up once; dlsym allocates only through the functions above,
    // which forward without recursion.
    static const Lock realLock = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    note(lockCount);
    return realLock(mutex);
}
}
#endif

void* operator new(std::size_t size)
{
    note(newCount);
    return allocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    note(newCount);
    return allocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    note(newCount);
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    note(newCount);
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    note(newCount);
    void* p = allocateAligned(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    note(newCount);
    void* p = allocateAligned(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    note(newCount);
    return allocateAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    note(newCount);
    return allocateAligned(size, alignment);
}

void operator delete(void* pointer) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

void operator delete[](void* pointer) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

void operator delete(void* pointer, std::align_val_t) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

void operator delete[](void* pointer, std::align_val_t) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    note(deleteCount);
    std::free(pointer);
}

namespace tessavane {
namespace {

constexpr double testRate = 48000.0;
constexpr std::uint32_t block = 256;

void expectNothingCounted(const Counts& counts, const char* what)
{
    EXPECT_EQ(counts.mallocs, 0u) << what;
    EXPECT_EQ(counts.frees, 0u) << what;
    EXPECT_EQ(counts.news, 0u) << what;
    EXPECT_EQ(counts.deletes, 0u) << what;
    EXPECT_EQ(counts.locks, 0u) << what;
}

// A deterministic pluck-and-noise input that keeps every module busy.
void fillInput(DirectPlugin& plugin, std::uint32_t seed)
{
    std::uint32_t state = seed * 2654435761u + 1u;
    for (std::uint32_t i = 0; i < block; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<std::int32_t>(state)) * 4.656613e-10f;
        plugin.input[i] = i < 32 ? 0.9f : 0.3f * noise;
    }
}

class RealtimeSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plugin.valid());
        for (std::size_t tap = 1; tap <= 4; ++tap)
            plugin.control(tapSymbol(tap, "Level")) = 100.0f;
        plugin.control("feedback") = 90.0f;
        plugin.activate();
    }

    // Runs `blocks` blocks, letting `prepare` change ports and queue MIDI
    // before each one, and counts only the run calls.
    template <class Prepare> Counts runCounted(int blocks, Prepare&& prepare)
    {
        Counts sum;
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            fillInput(plugin, static_cast<std::uint32_t>(b));
            prepare(b);
            const Counts counts = countDuring([&] { plugin.run(block); });
            sum.mallocs += counts.mallocs;
            sum.frees += counts.frees;
            sum.news += counts.news;
            sum.deletes += counts.deletes;
            sum.locks += counts.locks;
            for (std::uint32_t i = 0; i < block; ++i)
                peak = std::max(peak, std::fabs(plugin.left[i]));
        }
        // The blocks really were processed.
        EXPECT_GT(peak, 0.0f);
        return sum;
    }

    DirectPlugin plugin{testRate};
};

// The probe itself: without it seeing these, a zero below would prove
// nothing.
TEST(AllocationProbe, SeesNewAndDelete)
{
    const Counts counts = countDuring([] {
        int* p = new int(3);
        escape(p);
        delete p;
    });
    EXPECT_GE(counts.news, 1u);
    EXPECT_GE(counts.deletes, 1u);
}

TEST(AllocationProbe, SeesMallocFreeAndLocks)
{
    if (TESSAVANE_ASAN)
        GTEST_SKIP() << "malloc and pthread_mutex_lock belong to AddressSanitizer in this build";
    const Counts mallocs = countDuring([] {
        void* p = std::malloc(64);
        escape(p);
        std::free(p);
    });
    EXPECT_GE(mallocs.mallocs, 1u);
    EXPECT_GE(mallocs.frees, 1u);

    std::mutex mutex;
    const Counts locks = countDuring([&] { const std::lock_guard<std::mutex> guard(mutex); });
    EXPECT_GE(locks.locks, 1u);
}

// Instantiation and cleanup are where the plug-in allocates and frees, and
// the probe sees both.
TEST(AllocationProbe, SeesInstantiateAllocateAndCleanupFree)
{
    DirectUridMap urids;
    urids.map(LV2_MIDI__MidiEvent);
    urids.map(LV2_ATOM__Sequence);
    const LV2_Descriptor& lv2 = pluginDescriptor();
    LV2_Handle handle = nullptr;
    const Counts made = countDuring([&] { handle = lv2.instantiate(&lv2, testRate, "", urids.features()); });
    ASSERT_NE(handle, nullptr);
    EXPECT_GT(made.news + made.mallocs, 0u);
    const Counts released = countDuring([&] { lv2.cleanup(handle); });
    EXPECT_GT(released.deletes + released.frees, 0u);
}

TEST_F(RealtimeSafety, ConnectActivateDeactivateAllocateNothing)
{
    expectNothingCounted(countDuring([&] { plugin.connectAll(); }), "connect_port");
    expectNothingCounted(countDuring([&] {
                             plugin.connect(61, plugin.input.data());
                             plugin.connect(0xFFFFFFFFu, nullptr);
                         }),
                         "connect_port beyond the last port");
    expectNothingCounted(countDuring([&] { plugin.activate(); }), "activate");
    expectNothingCounted(countDuring([&] { plugin.deactivate(); }), "deactivate");
    expectNothingCounted(countDuring([&] { plugin.activate(); }), "activate after deactivate");
}

TEST_F(RealtimeSafety, ModuleSwitchesOnEveryTap)
{
    const Counts counts = runCounted(60, [&](int b) {
        for (std::size_t tap = 0; tap < 4; ++tap) {
            plugin.control(tapSymbol(tap + 1, "Module")) = static_cast<float>((b + static_cast<int>(tap)) % 5);
            plugin.control(tapSymbol(tap + 1, "Amount")) = static_cast<float>((b * 37) % 101);
            plugin.control(tapSymbol(tap + 1, "Note")) = static_cast<float>(b % 12);
            plugin.control(tapSymbol(tap + 1, "Octave")) = static_cast<float>((b / 3) % 9);
        }
    });
    expectNothingCounted(counts, "run with module switches");
}

TEST_F(RealtimeSafety, TempoAndTimeSweeps)
{
    const Counts counts = runCounted(80, [&](int b) {
        plugin.control("tempo") = 40.0f + static_cast<float>(b) * 3.25f;
        plugin.control("fbTime") = static_cast<float>(b % 23);
        plugin.control("t1Time") = static_cast<float>(b % 17);
        plugin.control("t3Time") = static_cast<float>((b * 5) % 17);
        plugin.control("mix") = static_cast<float>((b * 13) % 101);
    });
    expectNothingCounted(counts, "run with tempo and time sweeps");
}

// The bypass switched on and off mid-fade and after it, with chords played
// and every report written at the end of each run.
TEST_F(RealtimeSafety, BypassSwitchingAndReportsAllocateNothing)
{
    float loudest = -90.0f;
    const Counts counts = runCounted(90, [&](int b) {
        plugin.enabled = (b / 3) % 2 == 0 ? 1.0f : 0.0f;
        if (b % 9 == 0)
            plugin.queueMidi(b % 5, 0x90, static_cast<std::uint8_t>(40 + b % 30), 90);
        if (b % 9 == 4)
            plugin.queueMidi(b % 7, 0x80, static_cast<std::uint8_t>(40 + (b - 4) % 30), 0);
        loudest = std::max(loudest, plugin.reports.back());
    });
    expectNothingCounted(counts, "run switching the bypass and writing reports");
    EXPECT_GT(loudest, -90.0f) << "the right meter was never written";
}

TEST_F(RealtimeSafety, ChordsControllersAndResetThroughMidi)
{
    const Counts counts = runCounted(120, [&](int b) {
        const auto frame = static_cast<std::int64_t>((b * 29) % block);
        const std::uint8_t channel = static_cast<std::uint8_t>(b % 16);
        // A four-note chord pressed, a fifth note ignored, then released.
        if (b % 6 == 0) {
            for (std::uint8_t n = 0; n < 5; ++n)
                plugin.queueMidi(frame, 0x90 | channel, static_cast<std::uint8_t>(24 + 7 * n + b % 12), 100);
        } else if (b % 6 == 3) {
            for (std::uint8_t n = 0; n < 5; ++n)
                plugin.queueMidi(frame + n, 0x80 | channel, static_cast<std::uint8_t>(24 + 7 * n + b % 12), 0);
        }
        // Every tap controller, at changing values and frames.
        for (std::uint8_t controller = 16; controller <= 31; ++controller)
            plugin.queueMidi((frame + controller * 7) % block, 0xB0 | channel, controller,
                             static_cast<std::uint8_t>((b * 11 + controller) % 128));
        // All Sound Off: the reset fade, sometimes twice in one block.
        if (b % 10 == 7) {
            plugin.queueMidi(frame, 0xB0, 120, 0);
            plugin.queueMidi(frame + 100, 0xB0, 120, 0);
        }
        // Messages that are only split points or are ignored.
        plugin.queueMidi(-5, 0xC0, 3, 0);
        plugin.queueMidi(1000, 0xE0, 0, 64);
    });
    expectNothingCounted(counts, "run with MIDI");
}

TEST_F(RealtimeSafety, RunWithoutOutputsOrWithoutFramesAllocatesNothing)
{
    expectNothingCounted(countDuring([&] { plugin.run(0); }), "run of 0 frames");
    plugin.connect(2, nullptr);
    expectNothingCounted(countDuring([&] { plugin.run(block); }), "run with an unconnected output");
    plugin.connectAll();
    plugin.connect(directMidiPort, nullptr);
    expectNothingCounted(countDuring([&] { plugin.run(block); }), "run without a MIDI port");
}

} // namespace
} // namespace tessavane

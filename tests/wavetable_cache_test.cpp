#include "wavetable/wavetable_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// Every allocation of this program goes through a counter that can also be
// told to fail, so the tests can see whether an operation built anything and
// whether a failed build left memory behind.
namespace {
std::size_t liveAllocations = 0;
std::size_t allocationsMade = 0;
// Allocations still allowed before the next one fails; negative: never fail.
long allocationsBeforeFailure = -1;
} // namespace

void* operator new(std::size_t size)
{
    if (allocationsBeforeFailure == 0)
        throw std::bad_alloc();
    if (allocationsBeforeFailure > 0)
        --allocationsBeforeFailure;
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
        throw std::bad_alloc();
    ++liveAllocations;
    ++allocationsMade;
    return memory;
}

void operator delete(void* memory) noexcept
{
    if (memory == nullptr)
        return;
    --liveAllocations;
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    operator delete(memory);
}

namespace tessavane {
namespace {

bool sameLevels(const Wavetable& a, const Wavetable& b)
{
    return a.levels.size() == b.levels.size() &&
           std::memcmp(a.levels.data(), b.levels.data(), a.levels.size() * sizeof(WavetableLevel)) == 0;
}

TEST(WavetableCache, FillHoldsTheSineThenTheSquare)
{
    WavetableCache cache;
    cache.fill();
    ASSERT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(cache.entries[0].waveId, WaveShape::Sine);
    EXPECT_EQ(cache.entries[1].waveId, WaveShape::Square);
    EXPECT_TRUE(sameLevels(cache.entries[0], buildWavetable(WaveShape::Sine)));
    EXPECT_TRUE(sameLevels(cache.entries[1], buildWavetable(WaveShape::Square)));
    for (const Wavetable& entry : cache.entries)
        EXPECT_EQ(entry.levels.size(), 16u);

    EXPECT_EQ(cache.findWavetable(WaveShape::Sine), &cache.entries[0]);
    EXPECT_EQ(cache.findWavetable(WaveShape::Square), &cache.entries[1]);
    EXPECT_EQ(cache.findWavetable(static_cast<WaveShape>(1)), nullptr);
    EXPECT_EQ(cache.findWavetable(WaveShape::NoShape), nullptr);
}

TEST(WavetableCache, EnsureBuildsNothingForAHeldIdOrNoShape)
{
    WavetableCache filled;
    filled.fill();
    WavetableCache empty;
    struct Case {
        WavetableCache* cache;
        WaveShape waveId;
    };
    for (const Case c : {Case{&filled, WaveShape::Sine}, Case{&filled, WaveShape::Square},
                         Case{&filled, WaveShape::NoShape}, Case{&empty, WaveShape::NoShape}}) {
        const std::size_t count = c.cache->entries.size();
        const Wavetable* storage = c.cache->entries.data();
        const std::size_t allocationsBefore = allocationsMade;
        c.cache->ensureWavetable(c.waveId);
        EXPECT_EQ(allocationsMade, allocationsBefore) << static_cast<int>(c.waveId);
        EXPECT_EQ(c.cache->entries.size(), count) << static_cast<int>(c.waveId);
        EXPECT_EQ(c.cache->entries.data(), storage) << static_cast<int>(c.waveId);
    }
}

TEST(WavetableCache, FailedAllocationLeavesTheCacheAndMemoryAsTheyWere)
{
    WavetableCache probe;
    probe.ensureWavetable(WaveShape::Sine);
    const std::size_t before = allocationsMade;
    probe.ensureWavetable(WaveShape::Square);
    const std::size_t allocationsPerBuild = allocationsMade - before;
    ASSERT_GT(allocationsPerBuild, 0u);

    // Fail each allocation of building and appending the second entry in turn.
    for (std::size_t failing = 0; failing < allocationsPerBuild; ++failing) {
        WavetableCache cache;
        cache.ensureWavetable(WaveShape::Sine);
        const Wavetable* storage = cache.entries.data();
        const std::size_t live = liveAllocations;

        bool threw = false;
        allocationsBeforeFailure = static_cast<long>(failing);
        try {
            cache.ensureWavetable(WaveShape::Square);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        allocationsBeforeFailure = -1;

        EXPECT_TRUE(threw) << failing;
        EXPECT_EQ(liveAllocations, live) << failing;
        ASSERT_EQ(cache.entries.size(), 1u) << failing;
        EXPECT_EQ(cache.entries.data(), storage) << failing;
        EXPECT_EQ(cache.entries[0].waveId, WaveShape::Sine) << failing;
    }
}

} // namespace
} // namespace tessavane

// instantiate under memory exhaustion: every allocation it makes is failed in
// turn, and each failure must give a null handle with everything that was
// already built released, in the order cleanup uses.

#include "plugin/lv2_interface.h"
#include "plugin/tap_delay_plugin.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <vector>

// Every allocation of this program passes through a ledger: it numbers
// allocations, can fail a chosen one, counts what is outstanding and can
// record which blocks are freed, in order. Each block carries a header with
// its size and number, so any form of delete can find both. The ledger
// itself never allocates.
namespace {

struct BlockHeader {
    void* raw;              // what malloc or posix_memalign returned
    std::size_t size;       // as requested
    std::uint64_t sequence; // allocation number, from 1
    std::uint64_t reserved; // keeps the header at 32 bytes
};
static_assert(sizeof(BlockHeader) == 32);

constexpr std::size_t logCapacity = 4096;

struct Ledger {
    std::uint64_t allocations = 0; // attempts so far, failed ones included
    std::uint64_t failAt = 0;      // the attempt that fails; 0: none
    std::int64_t liveBlocks = 0;
    std::int64_t liveBytes = 0;
    bool recording = false;
    std::size_t freedCount = 0;
    std::array<std::uint64_t, logCapacity> freed{}; // sequences, in order of release
    std::size_t sizeCount = 0;
    std::array<std::size_t, logCapacity> sizes{}; // requested sizes, in order of allocation
};

Ledger ledger;

void* allocate(std::size_t size, std::size_t alignment, bool nothrow)
{
    const std::uint64_t sequence = ++ledger.allocations;
    if (ledger.recording && ledger.sizeCount < logCapacity)
        ledger.sizes[ledger.sizeCount++] = size;
    void* raw = nullptr;
    // The header sits right before the block; an over-aligned block puts a
    // whole alignment unit in front so that the block stays aligned.
    const std::size_t offset = std::max(alignment, sizeof(BlockHeader));
    if (sequence != ledger.failAt) {
        if (alignment > alignof(std::max_align_t)) {
            if (posix_memalign(&raw, alignment, offset + size) != 0)
                raw = nullptr;
        } else {
            raw = std::malloc(offset + size);
        }
    }
    if (raw == nullptr) {
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    auto* block = static_cast<unsigned char*>(raw) + offset;
    auto* header = reinterpret_cast<BlockHeader*>(block) - 1;
    *header = BlockHeader{raw, size, sequence, 0};
    ++ledger.liveBlocks;
    ledger.liveBytes += static_cast<std::int64_t>(size);
    return block;
}

const BlockHeader& headerOf(const void* block)
{
    return *(static_cast<const BlockHeader*>(block) - 1);
}

void release(void* block) noexcept
{
    if (block == nullptr)
        return;
    const BlockHeader header = headerOf(block);
    --ledger.liveBlocks;
    ledger.liveBytes -= static_cast<std::int64_t>(header.size);
    if (ledger.recording && ledger.freedCount < logCapacity)
        ledger.freed[ledger.freedCount++] = header.sequence;
    std::free(header.raw);
}

constexpr std::size_t plainAlignment = alignof(std::max_align_t);

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size, plainAlignment, false);
}
void* operator new[](std::size_t size)
{
    return allocate(size, plainAlignment, false);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocate(size, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocate(size, static_cast<std::size_t>(a), false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, plainAlignment, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size, plainAlignment, true);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, static_cast<std::size_t>(a), true);
}
void operator delete(void* block) noexcept
{
    release(block);
}
void operator delete[](void* block) noexcept
{
    release(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    release(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(block);
}

namespace tessavane {
namespace {

// A URID map that allocates nothing, so every allocation during
// instantiate is the plug-in's own.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri)
{
    static const char* const known[] = {LV2_MIDI__MidiEvent, LV2_ATOM__Sequence};
    for (std::size_t i = 0; i < std::size(known); ++i) {
        if (std::strcmp(uri, known[i]) == 0)
            return static_cast<LV2_URID>(i + 1);
    }
    return 99;
}

LV2_URID_Map uridMap{nullptr, mapUri};
const LV2_Feature mapFeature{LV2_URID__map, &uridMap};
const LV2_Feature* const features[] = {&mapFeature, nullptr};

struct Outstanding {
    std::int64_t blocks = 0;
    std::int64_t bytes = 0;
    bool operator==(const Outstanding&) const = default;
};

Outstanding outstanding()
{
    return {ledger.liveBlocks, ledger.liveBytes};
}

Outstanding growth(const Outstanding& before, const Outstanding& after)
{
    return {after.blocks - before.blocks, after.bytes - before.bytes};
}

void PrintTo(const Outstanding& o, std::ostream* out)
{
    *out << o.blocks << " blocks, " << o.bytes << " bytes";
}

// One instantiate call with the ledger watching it: which allocations it
// made (numbered from 1 within the call), which of them it released, and
// what it left outstanding.
struct Attempt {
    LV2_Handle handle = nullptr;
    Outstanding kept;
    std::uint64_t firstSequence = 0;
    std::uint64_t allocations = 0;
    std::vector<std::size_t> sizes;
    std::vector<std::uint64_t> freed; // allocation numbers within the call

    std::uint64_t numberOf(const void* block) const { return headerOf(block).sequence - firstSequence + 1; }
};

void startRecording()
{
    ledger.freedCount = 0;
    ledger.sizeCount = 0;
    ledger.recording = true;
}

// Stops recording; returns the numbers within the call starting at
// firstSequence of the blocks freed meanwhile.
std::vector<std::uint64_t> stopRecording(std::uint64_t firstSequence)
{
    ledger.recording = false;
    std::vector<std::uint64_t> freed;
    for (std::size_t i = 0; i < ledger.freedCount; ++i)
        freed.push_back(ledger.freed[i] - firstSequence + 1);
    return freed;
}

// failing: the allocation number within the call that fails; 0: none.
Attempt instantiateAt(double rate, std::uint64_t failing = 0)
{
    const LV2_Descriptor& descriptor = pluginDescriptor();
    Attempt attempt;
    attempt.firstSequence = ledger.allocations + 1;
    ledger.failAt = failing == 0 ? 0 : ledger.allocations + failing;
    const Outstanding before = outstanding();
    startRecording();
    attempt.handle = descriptor.instantiate(&descriptor, rate, "", features);
    attempt.kept = growth(before, outstanding());
    const std::uint64_t last = ledger.allocations;
    const std::size_t sizeCount = ledger.sizeCount;
    attempt.freed = stopRecording(attempt.firstSequence);
    ledger.failAt = 0;
    attempt.allocations = last - attempt.firstSequence + 1;
    attempt.sizes.assign(ledger.sizes.begin(), ledger.sizes.begin() + static_cast<std::ptrdiff_t>(sizeCount));
    return attempt;
}

// A block the instance owns, by allocation number within instantiate, with
// the place cleanup gives it. `from` and `until` bound the failing
// allocations for which the block is held by the instance: it is held when
// the failure comes after `from` and no later than `until`. A block only
// becomes the instance's once the step that makes it is complete (a
// wavetable when it enters the cache's array, the delay line when its buffer
// exists); until then unwinding releases it as a temporary of that step.
struct OwnedBlock {
    std::string name;
    std::uint64_t number;
    std::uint64_t from;
    std::uint64_t until;
    int rank;             // position in the release order of cleanup
    std::size_t size = 0; // for the blocks the finished instance holds
};

constexpr std::uint64_t never = ~std::uint64_t{0};

std::vector<OwnedBlock> ownedBlocks(const Attempt& attempt)
{
    const TapDelayEngine& engine = static_cast<const TapDelayPlugin*>(attempt.handle)->processor.engine;
    const DelayLine& line = *engine.delayLine;
    const std::uint64_t bufferNumber = attempt.numberOf(line.buffer.data());
    const std::uint64_t entriesNumber = attempt.numberOf(engine.wavetables.entries.data());
    const std::uint64_t sineLevels = attempt.numberOf(engine.wavetables.entries[0].levels.data());
    const std::uint64_t squareLevels = attempt.numberOf(engine.wavetables.entries[1].levels.data());
    // Each finished wavetable is appended at once: the sine into an array
    // of one entry, the square into the array of two that replaces it.
    EXPECT_EQ(entriesNumber, squareLevels + 1);

    const auto sizeOf = [](const void* block) { return headerOf(block).size; };
    std::vector<OwnedBlock> blocks{
        {"delay buffer", bufferNumber, bufferNumber, never, 0, sizeOf(line.buffer.data())},
        {"delay line", attempt.numberOf(&line), bufferNumber, never, 1, sizeOf(&line)},
    };
    for (int j = 3; j >= 0; --j) {
        const void* energies = engine.taps[static_cast<std::size_t>(j)].modules.ring.oscillator.pairEnergy.data();
        const std::uint64_t n = attempt.numberOf(energies);
        blocks.push_back({"oscillator " + std::to_string(j + 1) + " energies", n, n, never, 5 - j, sizeOf(energies)});
    }
    blocks.push_back(
        {"sine levels", sineLevels, sineLevels + 1, never, 6, sizeOf(engine.wavetables.entries[0].levels.data())});
    blocks.push_back(
        {"square levels", squareLevels, entriesNumber, never, 7, sizeOf(engine.wavetables.entries[1].levels.data())});
    blocks.push_back({"one-entry cache array", sineLevels + 1, sineLevels + 1, entriesNumber, 8});
    blocks.push_back({"cache array", entriesNumber, entriesNumber, never, 8, sizeOf(engine.wavetables.entries.data())});
    blocks.push_back({"instance", attempt.numberOf(attempt.handle), attempt.numberOf(attempt.handle), never, 9,
                      sizeOf(attempt.handle)});
    return blocks;
}

std::vector<std::string> namesOf(const std::vector<OwnedBlock>& blocks, const std::vector<std::uint64_t>& numbers)
{
    std::vector<std::string> names;
    for (const std::uint64_t n : numbers) {
        const auto block =
            std::find_if(blocks.begin(), blocks.end(), [n](const OwnedBlock& b) { return b.number == n; });
        names.push_back(block == blocks.end() ? "allocation " + std::to_string(n) : block->name);
    }
    return names;
}

// What a failure at allocation `failing` must release as the instance's
// own, in cleanup order.
std::vector<std::string> heldAt(const std::vector<OwnedBlock>& blocks, std::uint64_t failing)
{
    std::vector<OwnedBlock> held;
    for (const OwnedBlock& b : blocks) {
        if (b.from < failing && failing <= b.until)
            held.push_back(b);
    }
    std::stable_sort(held.begin(), held.end(),
                     [](const OwnedBlock& a, const OwnedBlock& b) { return a.rank < b.rank; });
    std::vector<std::string> names;
    for (const OwnedBlock& b : held)
        names.push_back(b.name);
    return names;
}

// The released blocks that were the instance's at the failure, in order;
// temporaries of the failing step are left out.
std::vector<std::string> releasedHeld(const std::vector<OwnedBlock>& blocks, const Attempt& attempt,
                                      std::uint64_t failing)
{
    std::vector<std::string> names;
    for (const std::uint64_t n : attempt.freed) {
        for (const OwnedBlock& b : blocks) {
            if (b.number == n && b.from < failing && failing <= b.until)
                names.push_back(b.name);
        }
    }
    return names;
}

// Runs one block on a healthy instance, then releases it; returns the names
// of the blocks cleanup freed, in order.
std::vector<std::string> runAndCleanUp(const Attempt& attempt, const std::vector<OwnedBlock>& blocks)
{
    const LV2_Descriptor& descriptor = pluginDescriptor();
    std::vector<float> input(512, 0.25f);
    std::vector<float> left(512, 1.0f);
    std::vector<float> right(512, 1.0f);
    descriptor.connect_port(attempt.handle, 0, input.data());
    descriptor.connect_port(attempt.handle, 1, left.data());
    descriptor.connect_port(attempt.handle, 2, right.data());

    // Neither activate nor run may allocate.
    const std::uint64_t before = ledger.allocations;
    descriptor.activate(attempt.handle);
    descriptor.run(attempt.handle, 512);
    EXPECT_EQ(ledger.allocations, before);
    // The taps are still silent (the shortest lies a quarter of a second
    // back): only the dry share of the input, at the mix law's 50 %.
    EXPECT_EQ(left[0], 0.25f * 0.70710677f);
    EXPECT_EQ(right[511], 0.25f * 0.70710677f);

    startRecording();
    descriptor.cleanup(attempt.handle);
    return namesOf(blocks, stopRecording(attempt.firstSequence));
}

std::vector<std::string> cleanupOrder(const std::vector<OwnedBlock>& blocks, const Attempt& attempt)
{
    return heldAt(blocks, attempt.allocations + 1);
}

// What a healthy instance holds: exactly its own blocks.
Outstanding heldByInstance(const std::vector<OwnedBlock>& blocks)
{
    Outstanding held;
    for (const OwnedBlock& b : blocks) {
        if (b.until == never) {
            ++held.blocks;
            held.bytes += static_cast<std::int64_t>(b.size);
        }
    }
    return held;
}

TEST(InstantiateUnderMemoryExhaustion, EveryFailedAllocationGivesNullAndReleasesEverything)
{
    // Healthy runs first: how many allocations each rate makes and which
    // block is which. At 48 kHz the line of construction stays; at 96 kHz,
    // more than it can hold, a second line replaces it, so the 48 kHz
    // sequence is the beginning of the 96 kHz one.
    const Attempt at48 = instantiateAt(48000.0);
    ASSERT_NE(at48.handle, nullptr);
    const std::vector<OwnedBlock> blocks48 = ownedBlocks(at48);
    const Attempt at96 = instantiateAt(96000.0);
    ASSERT_NE(at96.handle, nullptr);
    const std::vector<OwnedBlock> blocks96 = ownedBlocks(at96);

    EXPECT_EQ(at96.allocations, at48.allocations + 2) << "a new line and its buffer";
    ASSERT_GE(at96.sizes.size(), at48.sizes.size());
    EXPECT_TRUE(std::equal(at48.sizes.begin(), at48.sizes.end(), at96.sizes.begin()));
    // Besides temporaries, the 96 kHz instantiate released the one-entry
    // cache array as the cache grew and then the construction's line,
    // buffer first.
    std::vector<std::string> replaced;
    for (const std::string& name : namesOf(blocks48, at96.freed)) {
        if (name.rfind("allocation", 0) != 0)
            replaced.push_back(name);
    }
    EXPECT_EQ(replaced, (std::vector<std::string>{"one-entry cache array", "delay buffer", "delay line"}));
    // Every block of the instance is counted as made within the call.
    for (const OwnedBlock& b : blocks96) {
        EXPECT_GE(b.number, 1u) << b.name;
        EXPECT_LE(b.number, at96.allocations) << b.name;
    }

    const std::vector<std::string> expectedCleanup{"delay buffer",          "delay line",
                                                   "oscillator 4 energies", "oscillator 3 energies",
                                                   "oscillator 2 energies", "oscillator 1 energies",
                                                   "sine levels",           "square levels",
                                                   "cache array",           "instance"};
    // The ownership table, asked about a healthy instance, gives the
    // cleanup order; failures below are judged by the same table.
    EXPECT_EQ(cleanupOrder(blocks96, at96), expectedCleanup);
    // A healthy instance keeps exactly these blocks, and cleanup releases
    // exactly them.
    EXPECT_EQ(at48.kept, heldByInstance(blocks48));
    EXPECT_EQ(at96.kept, heldByInstance(blocks96));
    EXPECT_EQ(runAndCleanUp(at48, blocks48), expectedCleanup);
    EXPECT_EQ(runAndCleanUp(at96, blocks96), expectedCleanup);

    struct Rate {
        double rate;
        std::uint64_t allocations;
        const std::vector<OwnedBlock>& blocks;
    };
    // At 96 kHz the held line is the one of construction, as numbered in
    // the 48 kHz run.
    for (const Rate r : {Rate{48000.0, at48.allocations, blocks48}, Rate{96000.0, at96.allocations, blocks48}}) {
        for (std::uint64_t failing = 1; failing <= r.allocations; ++failing) {
            SCOPED_TRACE(testing::Message() << r.rate << " Hz, allocation " << failing << " fails");
            const Attempt attempt = instantiateAt(r.rate, failing);
            ASSERT_EQ(attempt.handle, nullptr);
            // Nothing is tried after the failure.
            EXPECT_EQ(attempt.allocations, failing);
            EXPECT_EQ(attempt.kept, Outstanding{});
            EXPECT_EQ(releasedHeld(r.blocks, attempt, failing), heldAt(r.blocks, failing));
        }
    }

    // And afterwards an instance still comes up, runs and goes.
    const Attempt healthy = instantiateAt(96000.0);
    ASSERT_NE(healthy.handle, nullptr);
    EXPECT_EQ(healthy.allocations, at96.allocations);
    const std::vector<OwnedBlock> healthyBlocks = ownedBlocks(healthy);
    EXPECT_EQ(healthy.kept, heldByInstance(healthyBlocks));
    EXPECT_EQ(runAndCleanUp(healthy, healthyBlocks), expectedCleanup);
}

// A rate the engine cannot play at, as the host gives it or once in single
// precision, is refused before anything is built: the host gets null and
// nothing was allocated.
TEST(InstantiateAtAnUnusableRate, IsRefusedBeforeAnythingIsAllocated)
{
    for (const double rate : {0.0, -0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), 1e300, 1e-50}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const Attempt attempt = instantiateAt(rate);
        EXPECT_EQ(attempt.handle, nullptr);
        EXPECT_EQ(attempt.allocations, 0u);
        EXPECT_EQ(attempt.kept, Outstanding{});
    }
}

} // namespace
} // namespace tessavane

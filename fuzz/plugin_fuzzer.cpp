// libFuzzer target: plays host. The input picks a sample rate and then a
// sequence of LV2 calls (connect and disconnect any port, write any bit
// pattern into any control, activate, deactivate, run with any block length
// and any input samples, atom sequences with any events, time stamps and
// sizes) and drives the real plug-in through its descriptor with them.
//
// Beyond the sanitizers, each run must leave the caller's floating-point
// control state as it was and, whenever the block's input is finite, give
// finite output; input within ±1 must give output within the bound derived
// in tests/bounded_output_test.cpp.
//
// Input format (little-endian; bytes past the end read as 0):
//   byte 0          sample rate: index into sampleRates
//   then operations, each an opcode byte (mod 11) and its operands:
//   0 connect       port u8, how u8     port ≥ 200 maps to indices far
//                                       beyond 40; how bit 0: connect (1) or
//                                       disconnect (0)
//   1 control bits  row u8, bits u32    any float into control row % 37
//   2 control value row u8, which u8    one of specialValues, or the row's
//                                       minimum, maximum or default
//   3 activate
//   4 deactivate
//   5 event         time i64, type u8, size u32, length u8, bytes
//                   appends an event: body type (typeChoices), the size its
//                   header claims, then `length % 64` body bytes
//   6 run           frames u16, shape u8, seed u32
//                   frames % 8193 (within what is left of
//                   frameBudget), input shaped as in fillInput
//   7 claim         size u32, filler u8
//                   the size the next sequence's atom claims, at most what
//                   the buffer holds; bytes past the events are `filler`
//   8 in place      which u8            bit 0: left output on the input
//                                       buffer; bit 1: right
//   9 reinstantiate rate u8             a fresh instance at that rate (at
//                                       most four per input; see
//                                       InstancePool)
//   10 midi         time i16, status u8, data1 u8, data2 u8
//                   a well-formed 3-byte MIDI event, to help the search

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>
#include <sanitizer/asan_interface.h>

#include "engine/control_input.h"
#include "input_reader.h"
#include "plugin/lv2_interface.h"
#include "plugin/tap_delay_plugin.h"
#include "support/output_bound.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

using tessavane::fuzz::InputReader;

using tessavane::outputBound;
using tessavane::ParameterTable;

constexpr std::size_t controlCount = 37;
constexpr std::uint32_t portCount = 61;
constexpr std::uint32_t enabledPort = 41;
constexpr std::uint32_t firstReportPort = 42;
constexpr std::size_t reportCount = portCount - firstReportPort;
// Row bytes from here on set the bypass switch; the ones below keep their
// controls, so the corpus still means what it meant.
constexpr std::uint8_t firstEnabledRow = 6 * controlCount;
constexpr std::uint32_t maxFrames = 8192;
// The frames one input may run in all; runs past it have 0 frames. Running
// the signal path is most of an input's cost, and a search that tries many
// short sessions reaches more of the plug-in than one that tries few long
// ones. A block and a half still runs the line round many times at the
// lowest rates, where every glide and crossfade also ends within it; the
// shipped corpus reaches every edge with it that it reached with four
// blocks, for much less work per input.
constexpr std::uint32_t frameBudget = maxFrames + maxFrames / 2;
constexpr std::size_t sequenceCapacity = 16 * 1024; // body bytes

// Real rates, odd ones, and a few the plug-in must refuse (the last four).
constexpr std::array<double, 20> sampleRates = {
    44100.0,
    48000.0,
    96000.0,
    192000.0,
    22050.0,
    8000.0,
    1.0,
    0.5,
    1e6,
    11025.0,
    88200.0,
    384000.0,
    3.0,
    16.0,
    1e-3,
    32000.0,
    0.0,
    -48000.0,
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
};

const std::array<float, 18> specialValues = {
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::signaling_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    0.0f,
    -0.0f,
    std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min(),
    1e-39f,
    std::numeric_limits<float>::min(),
    std::numeric_limits<float>::max(),
    std::numeric_limits<float>::lowest(),
    0.49999997f,
    0.5f,
    1e10f,
    -1e10f,
    16777217.0f,
};

// URIDs: the two the plug-in maps, and others a host might put in a
// sequence.
struct UridMap {
    static constexpr LV2_URID midiEvent = 1;
    static constexpr LV2_URID sequence = 2;
    static constexpr LV2_URID other = 3;

    LV2_URID_Map map{this, [](LV2_URID_Map_Handle, const char* uri) -> LV2_URID {
                         if (std::strcmp(uri, LV2_MIDI__MidiEvent) == 0)
                             return midiEvent;
                         if (std::strcmp(uri, LV2_ATOM__Sequence) == 0)
                             return sequence;
                         return other;
                     }};
    LV2_Feature feature{LV2_URID__map, &map};
    std::array<const LV2_Feature*, 2> features{&feature, nullptr};
};

constexpr std::array<LV2_URID, 6> typeChoices = {
    UridMap::midiEvent, UridMap::midiEvent, UridMap::sequence, UridMap::other, 0, 0xFFFFFFFFu,
};

#if defined(__x86_64__) || defined(__i386__)
unsigned int controlState()
{
    return _mm_getcsr();
}
#else
unsigned int controlState()
{
    return 0;
}
#endif

// Ends the run with a message the fuzzer shows with its crash report.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "plugin_fuzzer: %s\n", what);
    std::abort();
}

// A block of any length up to a capacity, handed out from one allocation
// that lives as long as the fuzzer instead of one allocation per block: the
// address sanitizer poisons everything in the allocation before and after
// the block, so a read or write outside it is caught exactly as it would be
// with a block allocated to its length. (Allocating per block made every
// run touch fresh memory, the sanitizer's quarantine holding back what was
// freed.)
class FittedBuffer {
public:
    explicit FittedBuffer(std::size_t bytes) : capacity(roundUp(bytes)), storage(new std::uint8_t[capacity]) {}

    ~FittedBuffer() { ASAN_UNPOISON_MEMORY_REGION(storage.get(), capacity); }

    // The block starts on an 8-byte boundary, as the atom format and the
    // sanitizer's shadow granules both want.
    template <class T> T* fit(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        const std::size_t start = capacity - roundUp(bytes);
        ASAN_UNPOISON_MEMORY_REGION(storage.get(), capacity);
        ASAN_POISON_MEMORY_REGION(storage.get(), start);
        ASAN_POISON_MEMORY_REGION(storage.get() + start + bytes, capacity - start - bytes);
        return reinterpret_cast<T*>(storage.get() + start);
    }

private:
    static std::size_t roundUp(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

    std::size_t capacity;
    std::unique_ptr<std::uint8_t[]> storage;
};

// An FNV-1a digest of everything the plug-in wrote during one input, kept
// only when TESSAVANE_FUZZ_DIGEST is set: it shows that an input gives the
// same output whatever ran before it in the same process.
struct OutputDigest {
    bool enabled = std::getenv("TESSAVANE_FUZZ_DIGEST") != nullptr;
    std::uint64_t value = 14695981039346656037u;

    void add(const void* bytes, std::size_t length)
    {
        if (!enabled)
            return;
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        for (std::size_t i = 0; i < length; ++i)
            value = (value ^ p[i]) * 1099511628211u;
    }
};

// Making an instance is most of the cost of an input: the 24-second line
// (96 MB at the highest rate) is allocated and cleared, and the wavetables
// are built. So each usable rate gets one instance, made by instantiate the
// first time the rate comes up, and every later instantiate at that rate
// gets it back in exactly the state instantiate left it in.
//
// That state is fully known: after instantiate, nothing the plug-in does
// (connect_port, activate, run, deactivate) allocates or frees memory (the
// instantiate-failure and real-time tests hold it to that), and the only
// memory those calls write is the instance record, its delay line record and
// the line's buffer. The records are restored from copies of their bytes
// taken after instantiate; the buffer was all zeros then, and the line's own
// clear() zeroes exactly what was written since. Nothing else is written
// after instantiate (wavetables and oscillator energies are made once), and
// with TESSAVANE_FUZZ_VERIFY_REUSE set every restore checks all of it
// against the instance as instantiate left it.
class InstancePool {
public:
    ~InstancePool()
    {
        for (std::optional<Pooled>& slot : slots) {
            if (slot)
                lv2.cleanup(slot->handle);
        }
    }

    // A fresh instance at rates[index]: newly made, or restored.
    LV2_Handle take(std::size_t index, const UridMap& urids)
    {
        const double rate = sampleRates[index];
        const bool refused = !(rate > 0.0) || !std::isfinite(rate);
        if (refused || !slots[index]) {
            LV2_Handle handle = lv2.instantiate(&lv2, rate, "", urids.features.data());
            if (refused && handle != nullptr)
                fail("instantiate accepted a rate that is not a positive finite number");
            if (!refused && handle == nullptr)
                fail("instantiate refused a usable rate");
            if (handle != nullptr)
                slots[index] = Pooled::keep(handle);
            return handle;
        }
        Pooled& pooled = *slots[index];
        auto* plugin = static_cast<tessavane::TapDelayPlugin*>(pooled.handle);
        tessavane::DelayLine* line = plugin->processor.engine.delayLine.get();
        line->clear();
        std::memcpy(static_cast<void*>(line), pooled.line.data(), sizeof(tessavane::DelayLine));
        std::memcpy(static_cast<void*>(plugin), pooled.plugin.data(), sizeof(tessavane::TapDelayPlugin));
        if (verify && (pooled.fingerprint != Pooled::fingerprintOf(pooled.handle) ||
                       std::any_of(line->buffer.begin(), line->buffer.end(), [](float x) { return x != 0.0f; })))
            fail("a reused instance did not return to the state instantiate left it in");
        return pooled.handle;
    }

private:
    struct Pooled {
        LV2_Handle handle = nullptr;
        std::vector<std::uint8_t> plugin;
        std::vector<std::uint8_t> line;
        std::uint64_t fingerprint = 0;

        static Pooled keep(LV2_Handle handle)
        {
            const auto* plugin = static_cast<const tessavane::TapDelayPlugin*>(handle);
            const auto* pluginBytes = reinterpret_cast<const std::uint8_t*>(plugin);
            const auto* lineBytes = reinterpret_cast<const std::uint8_t*>(plugin->processor.engine.delayLine.get());
            return Pooled{handle,
                          {pluginBytes, pluginBytes + sizeof(tessavane::TapDelayPlugin)},
                          {lineBytes, lineBytes + sizeof(tessavane::DelayLine)},
                          verify ? fingerprintOf(handle) : 0};
        }

        // Every byte of the instance's memory but the line's buffer, which
        // must be all zeros: both records, the wavetables and the
        // oscillators' energies.
        static std::uint64_t fingerprintOf(LV2_Handle handle)
        {
            const auto* plugin = static_cast<const tessavane::TapDelayPlugin*>(handle);
            OutputDigest digest;
            digest.enabled = true;
            digest.add(plugin, sizeof(*plugin));
            digest.add(plugin->processor.engine.delayLine.get(), sizeof(tessavane::DelayLine));
            for (const tessavane::Wavetable& table : plugin->processor.engine.wavetables.entries)
                digest.add(table.levels.data(), table.levels.size() * sizeof(table.levels[0]));
            for (const tessavane::TapChannel& channel : plugin->processor.engine.taps) {
                const tessavane::WavetableOscillator& oscillator = channel.modules.ring.oscillator;
                digest.add(oscillator.pairEnergy.data(),
                           oscillator.pairEnergy.size() * sizeof(oscillator.pairEnergy[0]));
            }
            return digest.value;
        }
    };

    static inline const bool verify = std::getenv("TESSAVANE_FUZZ_VERIFY_REUSE") != nullptr;
    const LV2_Descriptor& lv2 = tessavane::pluginDescriptor();
    std::array<std::optional<Pooled>, sampleRates.size()> slots{};
};

// The blocks handed to the plug-in and the events gathered for its next
// run, kept from one input to the next. Made afresh for every input, they
// came each time from memory the address sanitizer's quarantine had not
// handed out before, and the first writes to those pages took about a
// tenth of an input's time.
struct HostBuffers {
    FittedBuffer input{(maxFrames + 1) * sizeof(float)};
    FittedBuffer left{(maxFrames + 1) * sizeof(float)};
    FittedBuffer right{(maxFrames + 1) * sizeof(float)};
    FittedBuffer sequence{sizeof(LV2_Atom) + sizeof(LV2_Atom_Sequence_Body) + sequenceCapacity + 8};
    std::vector<std::uint8_t> events;

    HostBuffers() { events.reserve(sequenceCapacity); }
};

class Host {
public:
    Host(const UridMap& urids, InstancePool& pool, HostBuffers& buffers)
        : urids(urids), pool(pool), inputBuffer(buffers.input), leftBuffer(buffers.left), rightBuffer(buffers.right),
          sequenceBuffer(buffers.sequence), events(buffers.events)
    {
        clearEvents();
    }

    void instantiate(std::size_t rateIndex)
    {
        handle = pool.take(rateIndex, urids);
        if (handle == nullptr)
            return;
        // Like a host: every port connected, controls at their defaults.
        connected.fill(true);
        inPlaceLeft = inPlaceRight = false;
        for (std::size_t row = 0; row < controlCount; ++row) {
            controls[row] = ParameterTable[row].defaultValue;
            lv2.connect_port(handle, static_cast<std::uint32_t>(3 + row), &controls[row]);
        }
        enabled = 1.0f;
        lv2.connect_port(handle, enabledPort, &enabled);
        for (std::size_t place = 0; place < reportCount; ++place)
            lv2.connect_port(handle, static_cast<std::uint32_t>(firstReportPort + place), &reports[place]);
        clearEvents();
        claim = -1;
    }

    bool live() const { return handle != nullptr; }

    void connect(std::uint32_t port, bool on)
    {
        if (port < portCount)
            connected[port] = on;
        if (port >= 3 && port < 3 + controlCount)
            lv2.connect_port(handle, port, on ? &controls[port - 3] : nullptr);
        else if (port == enabledPort)
            lv2.connect_port(handle, port, on ? &enabled : nullptr);
        else if (port >= firstReportPort && port < portCount)
            lv2.connect_port(handle, port, on ? &reports[port - firstReportPort] : nullptr);
        else if (port >= portCount)
            // Must be ignored: a one-byte object, so any use of it shows.
            lv2.connect_port(handle, port, on ? stray.get() : nullptr);
        else if (!on)
            lv2.connect_port(handle, port, nullptr);
        // Audio and atom ports get their buffers at run time, sized to the
        // block.
    }

    void setControl(std::uint8_t row, float value)
    {
        if (row >= firstEnabledRow)
            enabled = value;
        else
            controls[row % controlCount] = value;
    }

    void activate() { lv2.activate(handle); }
    void deactivate() { lv2.deactivate(handle); }

    void appendEvent(std::int64_t time, LV2_URID type, std::uint32_t claimedSize, const std::uint8_t* body,
                     std::size_t length)
    {
        const std::size_t padded = (length + 7) & ~std::size_t{7};
        if (events.size() + sizeof(LV2_Atom_Event) + padded > sequenceCapacity)
            return;
        LV2_Atom_Event header{};
        header.time.frames = time;
        header.body.size = claimedSize;
        header.body.type = type;
        const std::size_t at = events.size();
        events.resize(at + sizeof(header) + padded, 0);
        std::memcpy(events.data() + at, &header, sizeof(header));
        if (length > 0)
            std::memcpy(events.data() + at + sizeof(header), body, length);
    }

    void setClaim(std::uint32_t size, std::uint8_t fill)
    {
        claim = static_cast<std::int64_t>(size % (sizeof(LV2_Atom_Sequence_Body) + sequenceCapacity + 1));
        filler = fill;
    }

    void setInPlace(std::uint8_t which)
    {
        inPlaceLeft = (which & 1) != 0;
        inPlaceRight = (which & 2) != 0;
    }

    void run(std::uint32_t frames, std::uint8_t shape, std::uint32_t seed)
    {
        // Each buffer exactly as long as the block, so a read or write past
        // it is caught.
        const std::size_t length = frames == 0 ? 1 : frames;
        float* input = inputBuffer.fit<float>(length);
        float* left = leftBuffer.fit<float>(length);
        float* right = rightBuffer.fit<float>(length);
        // memset, not a loop: an inlined loop would be traced sample by sample.
        std::memset(left, 0, length * sizeof(float));
        std::memset(right, 0, length * sizeof(float));
        const InputRange range = fillInput(input, frames, shape, seed);
        lv2.connect_port(handle, 0, connected[0] ? input : nullptr);
        lv2.connect_port(handle, 1, connected[1] ? (inPlaceLeft ? input : left) : nullptr);
        lv2.connect_port(handle, 2, connected[2] ? (inPlaceRight ? input : right) : nullptr);

        // The sequence in memory exactly as large as the atom claims, never
        // smaller than its own header.
        const std::size_t written = sizeof(LV2_Atom_Sequence_Body) + events.size();
        const std::size_t body = claim < 0 ? written : static_cast<std::size_t>(claim);
        const std::size_t bytes = std::max(sizeof(LV2_Atom) + body, sizeof(LV2_Atom_Sequence));
        std::uint8_t* memory = sequenceBuffer.fit<std::uint8_t>(bytes);
        std::memset(memory, filler, bytes);
        LV2_Atom_Sequence header{};
        header.atom.size = static_cast<std::uint32_t>(body);
        header.atom.type = UridMap::sequence;
        std::memcpy(memory, &header, sizeof(header));
        const std::size_t eventBytes = std::min(events.size(), bytes - sizeof(LV2_Atom_Sequence));
        if (eventBytes > 0)
            std::memcpy(memory + sizeof(LV2_Atom_Sequence), events.data(), eventBytes);
        lv2.connect_port(handle, 40, connected[40] ? memory : nullptr);

        const unsigned int before = controlState();
        lv2.run(handle, frames);
        if (controlState() != before)
            fail("run changed the caller's floating-point control state");
        digest.add(inPlaceLeft ? input : left, frames * sizeof(float));
        digest.add(inPlaceRight ? input : right, frames * sizeof(float));

        // Nothing stays connected to blocks that are about to go.
        for (std::uint32_t port : {0u, 1u, 2u, 40u})
            lv2.connect_port(handle, port, nullptr);

        const bool ranFully = connected[0] && connected[1] && connected[2];
        if (range.finite && ranFully)
            checkOutput(inPlaceLeft ? input : left, inPlaceRight ? input : right, frames, range.withinUnit);
        if (ranFully)
            checkReports();
        clearEvents();
        claim = -1;
    }

    OutputDigest digest;

private:
    void clearEvents() { events.clear(); }

    struct InputRange {
        bool finite = true;
        bool withinUnit = true;
    };

    // The two loops below run once per sample, and their branches depend on
    // nothing the search could learn from, so coverage_ignorelist.txt leaves
    // them out of the coverage feedback (tracing their comparisons was a
    // fifth of an input's time). Kept out of line so the instrumented caller
    // cannot take them back in.

    // Fills a block and says whether every sample is finite, and within ±1.
    [[gnu::noinline]] static InputRange fillInput(float* input, std::uint32_t frames, std::uint8_t shape,
                                                  std::uint32_t seed)
    {
        std::uint32_t state = seed;
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state;
        };
        InputRange range;
        for (std::uint32_t i = 0; i < frames; ++i) {
            float x = 0.0f;
            switch (shape % 8) {
            case 0:
                break;
            // Noise within ±1.
            case 1:
                x = static_cast<float>(static_cast<std::int32_t>(next())) * 4.656613e-10f;
                break;
            // The seed's bits as a constant: any float, NaN and infinity
            // included.
            case 2:
                std::memcpy(&x, &seed, sizeof(x));
                break;
            // Any bit pattern at all.
            case 3: {
                const std::uint32_t bits = next();
                std::memcpy(&x, &bits, sizeof(x));
                break;
            }
            // The special values in turn.
            case 4:
                x = specialValues[(seed + i) % specialValues.size()];
                break;
            // Denormal noise.
            case 5:
                x = static_cast<float>(static_cast<std::int32_t>(next())) * 4.656613e-10f * 1e-38f;
                break;
            // Full-scale square.
            case 6:
                x = ((i / (1 + seed % 512)) % 2 == 0) ? 1.0f : -1.0f;
                break;
            // Loud finite noise.
            default:
                x = static_cast<float>(static_cast<std::int32_t>(next())) * 1e28f;
                break;
            }
            input[i] = x;
            range.finite = range.finite && std::isfinite(x);
            range.withinUnit = range.withinUnit && std::fabs(x) <= 1.0f;
        }
        return range;
    }

    // Output of a block whose input was finite must be finite, and within
    // the bound when the input was within ±1.
    [[gnu::noinline]] static void checkOutput(const float* left, const float* right, std::uint32_t frames,
                                              bool inputWithinUnit)
    {
        for (std::uint32_t i = 0; i < frames; ++i) {
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                fail("finite input gave a non-finite output");
            if (inputWithinUnit && (std::fabs(left[i]) > outputBound || std::fabs(right[i]) > outputBound))
                fail("input within ±1 gave an output beyond the bound");
        }
    }

    // Every connected report holds a number within its declared range, and
    // the digest takes them in, so a replay must report the same.
    void checkReports()
    {
        for (std::size_t place = 0; place < reportCount; ++place) {
            if (!connected[firstReportPort + place])
                continue;
            const tessavane::StatusPortSpec& port = tessavane::StatusPortTable[place + 1];
            const float value = reports[place];
            if (!(value >= port.minimum && value <= port.maximum))
                fail("a report left its declared range");
        }
        digest.add(reports.data(), reports.size() * sizeof(float));
    }

    const LV2_Descriptor& lv2 = tessavane::pluginDescriptor();
    const UridMap& urids;
    InstancePool& pool;
    LV2_Handle handle = nullptr;
    std::array<bool, portCount> connected{};
    std::array<float, controlCount> controls{};
    float enabled = 1.0f;
    std::array<float, reportCount> reports{};
    std::unique_ptr<std::uint8_t[]> stray = std::make_unique<std::uint8_t[]>(1);
    FittedBuffer& inputBuffer;
    FittedBuffer& leftBuffer;
    FittedBuffer& rightBuffer;
    FittedBuffer& sequenceBuffer;
    std::vector<std::uint8_t>& events;
    std::int64_t claim = -1; // -1: what was written
    std::uint8_t filler = 0;
    bool inPlaceLeft = false;
    bool inPlaceRight = false;
};

std::uint32_t portFrom(std::uint8_t value)
{
    static constexpr std::array<std::uint32_t, 8> beyond = {61, 62, 64, 255, 256, 1000, 0x7FFFFFFFu, 0xFFFFFFFFu};
    return value < 200 ? value % 64 : beyond[value % beyond.size()];
}

float controlValue(std::size_t row, std::uint8_t which)
{
    const tessavane::ParameterSpec& parameter = ParameterTable[row % controlCount];
    switch (which % (specialValues.size() + 5)) {
    case 0:
        return parameter.minimum;
    case 1:
        return parameter.maximum;
    case 2:
        return parameter.defaultValue;
    case 3:
        return std::nextafter(parameter.minimum, -1e30f);
    case 4:
        return std::nextafter(parameter.maximum, 1e30f);
    default:
        return specialValues[which % (specialValues.size() + 5) - 5];
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const UridMap urids;
    static InstancePool pool;
    static HostBuffers buffers;
    InputReader in(data, size);
    Host host(urids, pool, buffers);
    host.instantiate(in.byte() % sampleRates.size());

    int operations = 0;
    int instances = 0;
    std::uint32_t framesLeft = frameBudget;
    // A bound on the work one input can ask for, so no input runs for long.
    while (!in.done() && operations++ < 256) {
        const std::uint8_t opcode = in.byte() % 11;
        if (!host.live() && opcode != 9)
            continue;
        switch (opcode) {
        case 0: {
            const std::uint32_t port = portFrom(in.byte());
            host.connect(port, (in.byte() & 1) != 0);
            break;
        }
        case 1: {
            const std::uint8_t row = in.byte();
            host.setControl(row, in.value<float>());
            break;
        }
        case 2: {
            const std::uint8_t row = in.byte();
            host.setControl(row, controlValue(row, in.byte()));
            break;
        }
        case 3:
            host.activate();
            break;
        case 4:
            host.deactivate();
            break;
        case 5: {
            const auto time = in.value<std::int64_t>();
            const LV2_URID type = typeChoices[in.byte() % typeChoices.size()];
            const auto claimed = in.value<std::uint32_t>();
            std::array<std::uint8_t, 64> body{};
            const std::size_t length = in.byte() % body.size();
            for (std::size_t i = 0; i < length; ++i)
                body[i] = in.byte();
            host.appendEvent(time, type, claimed, body.data(), length);
            break;
        }
        case 6: {
            const std::uint32_t frames = std::min(in.value<std::uint16_t>() % (maxFrames + 1), framesLeft);
            framesLeft -= frames;
            const std::uint8_t shape = in.byte();
            host.run(frames, shape, in.value<std::uint32_t>());
            break;
        }
        case 7: {
            const auto claimed = in.value<std::uint32_t>();
            host.setClaim(claimed, in.byte());
            break;
        }
        case 8:
            host.setInPlace(in.byte());
            break;
        case 9:
            // A few new instances per input are enough.
            if (instances++ < 4)
                host.instantiate(in.byte() % sampleRates.size());
            break;
        default: {
            const auto time = in.value<std::int16_t>();
            const std::uint8_t message[3] = {in.byte(), in.byte(), in.byte()};
            host.appendEvent(time, UridMap::midiEvent, 3, message, 3);
            break;
        }
        }
    }
    if (host.digest.enabled)
        std::fprintf(stderr, "plugin_fuzzer: output digest %016llx\n",
                     static_cast<unsigned long long>(host.digest.value));
    return 0;
}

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
//                   frames % 8193, input shaped as in fillInput
//   7 claim         size u32, filler u8
//                   the size the next sequence's atom claims, at most what
//                   the buffer holds; bytes past the events are `filler`
//   8 in place      which u8            bit 0: left output on the input
//                                       buffer; bit 1: right
//   9 reinstantiate rate u8             cleanup, then a new instance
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
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include "params/parameter_table.h"
#include "plugin/lv2_interface.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

using tessavane::ParameterTable;

constexpr std::size_t controlCount = 37;
constexpr std::uint32_t portCount = 41;
constexpr std::uint32_t maxFrames = 8192;
constexpr std::size_t sequenceCapacity = 16 * 1024; // body bytes
// 1 + 4 × 2.1676: dry input plus four taps at the ladder's largest gain.
constexpr float outputBound = 9.6705f;

// Real rates, odd ones, and a few the plug-in must refuse (the last four).
constexpr std::array<double, 20> sampleRates = {
    44100.0, 48000.0, 96000.0, 192000.0, 22050.0, 8000.0, 1.0, 0.5, 1e6, 11025.0,
    88200.0, 384000.0, 3.0, 16.0, 1e-3, 32000.0,
    0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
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

// The bytes of the fuzz input, read from the front.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool done() const { return position >= size; }

    std::uint8_t byte() { return position < size ? data[position++] : 0; }

    template <class T>
    T value()
    {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits |= static_cast<std::uint64_t>(byte()) << (8 * i);
        T result;
        std::memcpy(&result, &bits, sizeof(T));
        return result;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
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

class Host {
public:
    explicit Host(const UridMap& urids) : urids(urids) {}

    ~Host() { cleanup(); }

    void instantiate(double rate)
    {
        cleanup();
        handle = lv2.instantiate(&lv2, rate, "", urids.features.data());
        const bool refused = !(rate > 0.0) || !std::isfinite(rate);
        if (refused && handle != nullptr)
            fail("instantiate accepted a rate that is not a positive finite number");
        if (!refused && handle == nullptr)
            fail("instantiate refused a usable rate");
        if (handle == nullptr)
            return;
        // Like a host: every port connected, controls at their defaults.
        connected.fill(true);
        inPlaceLeft = inPlaceRight = false;
        for (std::size_t row = 0; row < controlCount; ++row) {
            controls[row] = ParameterTable[row].defaultValue;
            lv2.connect_port(handle, static_cast<std::uint32_t>(3 + row), &controls[row]);
        }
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
        else if (port >= portCount)
            // Must be ignored: a one-byte object, so any use of it shows.
            lv2.connect_port(handle, port, on ? stray.get() : nullptr);
        else if (!on)
            lv2.connect_port(handle, port, nullptr);
        // Audio and atom ports get their buffers at run time, sized to the
        // block.
    }

    void setControl(std::size_t row, float value) { controls[row % controlCount] = value; }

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
        // Buffers exactly as long as the block, so a read or write past it
        // is caught.
        const std::size_t length = frames == 0 ? 1 : frames;
        std::vector<float> input(length), left(length), right(length);
        const InputRange range = fillInput(input, frames, shape, seed);
        lv2.connect_port(handle, 0, connected[0] ? input.data() : nullptr);
        lv2.connect_port(handle, 1, connected[1] ? (inPlaceLeft ? input.data() : left.data()) : nullptr);
        lv2.connect_port(handle, 2, connected[2] ? (inPlaceRight ? input.data() : right.data()) : nullptr);

        // The sequence in memory exactly as large as the atom claims, never
        // smaller than its own header.
        const std::size_t written = sizeof(LV2_Atom_Sequence_Body) + events.size();
        const std::size_t body = claim < 0 ? written : static_cast<std::size_t>(claim);
        const std::size_t bytes = std::max(sizeof(LV2_Atom) + body, sizeof(LV2_Atom_Sequence));
        auto* memory = static_cast<std::uint8_t*>(std::malloc(bytes));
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

        // Nothing stays connected to buffers that are about to go.
        for (std::uint32_t port : {0u, 1u, 2u, 40u})
            lv2.connect_port(handle, port, nullptr);
        std::free(memory);

        const bool ranFully = connected[0] && connected[1] && connected[2];
        if (range.finite && ranFully) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                const float l = inPlaceLeft ? input[i] : left[i];
                const float r = inPlaceRight ? input[i] : right[i];
                if (!std::isfinite(l) || !std::isfinite(r))
                    fail("finite input gave a non-finite output");
                if (range.withinUnit && (std::fabs(l) > outputBound || std::fabs(r) > outputBound))
                    fail("input within ±1 gave an output beyond the bound");
            }
        }
        clearEvents();
        claim = -1;
    }

private:
    void cleanup()
    {
        if (handle != nullptr)
            lv2.cleanup(handle);
        handle = nullptr;
    }

    void clearEvents() { events.clear(); }

    struct InputRange {
        bool finite = true;
        bool withinUnit = true;
    };

    // Fills a block and says whether every sample is finite, and within ±1.
    static InputRange fillInput(std::vector<float>& input, std::uint32_t frames, std::uint8_t shape, std::uint32_t seed)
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
            case 0: break;
            // Noise within ±1.
            case 1: x = static_cast<float>(static_cast<std::int32_t>(next())) * 4.656613e-10f; break;
            // The seed's bits as a constant: any float, NaN and infinity
            // included.
            case 2: std::memcpy(&x, &seed, sizeof(x)); break;
            // Any bit pattern at all.
            case 3: {
                const std::uint32_t bits = next();
                std::memcpy(&x, &bits, sizeof(x));
                break;
            }
            // The special values in turn.
            case 4: x = specialValues[(seed + i) % specialValues.size()]; break;
            // Denormal noise.
            case 5: x = static_cast<float>(static_cast<std::int32_t>(next())) * 4.656613e-10f * 1e-38f; break;
            // Full-scale square.
            case 6: x = ((i / (1 + seed % 512)) % 2 == 0) ? 1.0f : -1.0f; break;
            // Loud finite noise.
            default: x = static_cast<float>(static_cast<std::int32_t>(next())) * 1e28f; break;
            }
            input[i] = x;
            range.finite = range.finite && std::isfinite(x);
            range.withinUnit = range.withinUnit && std::fabs(x) <= 1.0f;
        }
        return range;
    }

    const LV2_Descriptor& lv2 = tessavane::pluginDescriptor();
    const UridMap& urids;
    LV2_Handle handle = nullptr;
    std::array<bool, portCount> connected{};
    std::array<float, controlCount> controls{};
    std::unique_ptr<std::uint8_t[]> stray = std::make_unique<std::uint8_t[]>(1);
    std::vector<std::uint8_t> events;
    std::int64_t claim = -1; // -1: what was written
    std::uint8_t filler = 0;
    bool inPlaceLeft = false;
    bool inPlaceRight = false;
};

std::uint32_t portFrom(std::uint8_t value)
{
    static constexpr std::array<std::uint32_t, 8> beyond = {41, 42, 64, 255, 256, 1000, 0x7FFFFFFFu, 0xFFFFFFFFu};
    return value < 200 ? value % 48 : beyond[value % beyond.size()];
}

float controlValue(std::size_t row, std::uint8_t which)
{
    const tessavane::ParameterSpec& parameter = ParameterTable[row % controlCount];
    switch (which % (specialValues.size() + 5)) {
    case 0: return parameter.minimum;
    case 1: return parameter.maximum;
    case 2: return parameter.defaultValue;
    case 3: return std::nextafter(parameter.minimum, -1e30f);
    case 4: return std::nextafter(parameter.maximum, 1e30f);
    default: return specialValues[which % (specialValues.size() + 5) - 5];
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const UridMap urids;
    Reader in(data, size);
    Host host(urids);
    host.instantiate(sampleRates[in.byte() % sampleRates.size()]);

    int operations = 0;
    int instances = 0;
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
        case 3: host.activate(); break;
        case 4: host.deactivate(); break;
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
            const std::uint32_t frames = in.value<std::uint16_t>() % (maxFrames + 1);
            const std::uint8_t shape = in.byte();
            host.run(frames, shape, in.value<std::uint32_t>());
            break;
        }
        case 7: {
            const auto claimed = in.value<std::uint32_t>();
            host.setClaim(claimed, in.byte());
            break;
        }
        case 8: host.setInPlace(in.byte()); break;
        case 9:
            // Instantiating at the highest rates clears 100 MB; a few per
            // input are enough.
            if (instances++ < 4)
                host.instantiate(sampleRates[in.byte() % sampleRates.size()]);
            break;
        default: {
            const auto time = in.value<std::int16_t>();
            const std::uint8_t message[3] = {in.byte(), in.byte(), in.byte()};
            host.appendEvent(time, UridMap::midiEvent, 3, message, 3);
            break;
        }
        }
    }
    return 0;
}

// libFuzzer target: plays a CLAP host. The input picks a sample rate and
// then a sequence of calls into the plug-in through clap_entry: process
// with events of any type, space, claimed size and time, parameter events
// of any id and value, transports with any tempo; params.flush; activate,
// deactivate and reset; state saved through streams of any chunk size and
// loaded from any bytes; text to value and back for any id.
//
// Beyond the sanitizers: finite input gives finite output, the caller's
// floating-point control state survives every process call, and a state
// the plug-in refuses leaves every parameter as it was.
//
// Input format (little-endian; bytes past the end read as 0):
//   byte 0        sample rate: index into sampleRates
//   then operations, each an opcode byte (mod 9) and its operands:
//   0 process     frames u16, seed u32, transport u8 (bit 0: given,
//                 bit 1: with a tempo), tempo f64, events (below)
//   1 flush       events (below)
//   2 activate    rate u8 (top bit clear: the input's rate; set: index)
//   3 deactivate
//   4 reset
//   5 save        chunk u8 (bytes a write takes at most; 0 takes none)
//   6 load        length u16, chunk u8, then `length % 512` bytes
//   7 load edited a saved state with byte (index u16) xor'ed with u8
//   8 text        id u8, value f64, then 8 bytes of text
// Events: count u8 (mod 9), then per event: kind u8 (mod 5):
//   0 raw         time u16, space u8, type u8, claimed size u16, 48 bytes
//   1 parameter   time u16, id u8, value f64
//   2 note        time u16, on u8, channel u8, key u8, velocity f64
//   3 midi        time u16, three bytes
//   4 transport   time u16, flags u8, tempo f64

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <clap/entry.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include "dsp/flush_to_zero.h"
#include "input_reader.h"

namespace {

using tessavane::fuzz::InputReader;

constexpr std::array<double, 5> sampleRates{44100.0, 48000.0, 96000.0, 8000.0, 192000.0};
constexpr std::uint32_t maxFrames = 2048;
// The frames one input may process in all: most of an input's cost.
constexpr std::uint32_t frameBudget = 12000;

// Events in 8-byte aligned slots, each larger than any core event, so a
// claimed size never makes the plug-in read memory the host does not own.
struct EventSlot {
    alignas(8) std::array<std::uint8_t, 256> bytes{};
    clap_event_header_t* header() { return reinterpret_cast<clap_event_header_t*>(bytes.data()); }
};

struct Events {
    std::vector<EventSlot> slots;
    std::vector<const clap_event_header_t*> list;

    static std::uint32_t size(const clap_input_events_t* in)
    {
        return static_cast<std::uint32_t>(static_cast<const Events*>(in->ctx)->list.size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* in, std::uint32_t index)
    {
        const auto& list = static_cast<const Events*>(in->ctx)->list;
        return index < list.size() ? list[index] : nullptr;
    }
};

bool acceptEvent(const clap_output_events_t*, const clap_event_header_t* event)
{
    if (event == nullptr || event->size < sizeof(clap_event_header_t))
        std::abort();
    return true;
}

template <class Event> void place(EventSlot& slot, const Event& event)
{
    std::memcpy(slot.bytes.data(), &event, sizeof event);
}

void readEvents(InputReader& in, Events& events)
{
    const int count = in.byte() % 9;
    events.slots.assign(static_cast<std::size_t>(count), EventSlot{});
    for (EventSlot& slot : events.slots) {
        const std::uint8_t kind = in.byte() % 5;
        const auto time = static_cast<std::uint32_t>(in.value<std::uint16_t>() % (maxFrames + 8));
        switch (kind) {
        case 0: {
            clap_event_header_t header{};
            header.time = time;
            header.space_id = in.byte() % 3;
            header.type = in.byte() % 16;
            header.size = in.value<std::uint16_t>() % (sizeof slot.bytes + 1);
            for (std::size_t i = sizeof header; i < sizeof header + 48; ++i)
                slot.bytes[i] = in.byte();
            std::memcpy(slot.bytes.data(), &header, sizeof header);
            break;
        }
        case 1: {
            clap_event_param_value_t event{};
            event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = in.byte() % 48;
            event.note_id = -1;
            event.port_index = event.channel = event.key = -1;
            event.value = in.value<double>();
            place(slot, event);
            break;
        }
        case 2: {
            clap_event_note_t event{};
            const bool on = (in.byte() & 1) != 0;
            event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID,
                            static_cast<std::uint16_t>(on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
            event.note_id = -1;
            event.channel = static_cast<std::int16_t>(static_cast<std::int8_t>(in.byte()) % 18);
            event.key = static_cast<std::int16_t>(static_cast<std::int8_t>(in.byte()));
            event.velocity = in.value<double>();
            place(slot, event);
            break;
        }
        case 3: {
            clap_event_midi_t event{};
            event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
            for (std::uint8_t& b : event.data)
                b = in.byte();
            place(slot, event);
            break;
        }
        default: {
            clap_event_transport_t event{};
            event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
            event.flags = in.byte();
            event.tempo = in.value<double>();
            place(slot, event);
            break;
        }
        }
    }
    // Hosts give events in time order; the plug-in is still handed them
    // unsorted now and then.
    events.list.clear();
    for (EventSlot& slot : events.slots)
        events.list.push_back(slot.header());
    if (count > 0 && (events.slots.front().bytes[5] & 1) == 0)
        std::stable_sort(events.list.begin(), events.list.end(),
                         [](const clap_event_header_t* a, const clap_event_header_t* b) { return a->time < b->time; });
}

struct ByteStream {
    std::vector<std::uint8_t> bytes;
    std::size_t chunk;
    std::size_t position = 0;

    static std::int64_t write(const clap_ostream_t* stream, const void* buffer, std::uint64_t size)
    {
        auto& self = *static_cast<ByteStream*>(stream->ctx);
        const std::size_t count = std::min<std::size_t>(self.chunk, static_cast<std::size_t>(size));
        const auto* data = static_cast<const std::uint8_t*>(buffer);
        self.bytes.insert(self.bytes.end(), data, data + count);
        return static_cast<std::int64_t>(count);
    }
    static std::int64_t read(const clap_istream_t* stream, void* buffer, std::uint64_t size)
    {
        auto& self = *static_cast<ByteStream*>(stream->ctx);
        const std::size_t count =
            std::min({self.chunk, static_cast<std::size_t>(size), self.bytes.size() - self.position});
        if (count > 0)
            std::memcpy(buffer, self.bytes.data() + self.position, count);
        self.position += count;
        return static_cast<std::int64_t>(count);
    }
};

class Host {
public:
    Host()
    {
        host.clap_version = CLAP_VERSION;
        host.name = host.vendor = host.url = host.version = "fuzzer";
        host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
        host.request_restart = host.request_process = host.request_callback = [](const clap_host_t*) {};
        clap_entry.init("");
        const auto* factory = static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
        plugin = factory->create_plugin(factory, &host, factory->get_plugin_descriptor(factory, 0)->id);
        if (plugin == nullptr || !plugin->init(plugin))
            std::abort();
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        defaults = save(4096).value();
    }

    // Building the engine (its wavetables above all) costs far more than a
    // typical input, so one instance serves every input: each starts from
    // the defaults, and activation gives every setter its value again and
    // clears the engine.
    void startInput(double rate)
    {
        deactivate();
        ByteStream stream{defaults, defaults.size()};
        const clap_istream_t in{&stream, ByteStream::read};
        if (!state->load(plugin, &in))
            std::abort();
        activate(rate);
    }
    ~Host()
    {
        deactivate();
        plugin->destroy(plugin);
        clap_entry.deinit();
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void activate(double rate)
    {
        deactivate();
        active = plugin->activate(plugin, rate, 1, maxFrames);
    }
    void deactivate()
    {
        if (active)
            plugin->deactivate(plugin);
        active = false;
    }
    void reset()
    {
        if (active)
            plugin->reset(plugin);
    }

    void process(InputReader& in, std::uint32_t& framesLeft)
    {
        const std::uint32_t frames = std::min<std::uint32_t>(in.value<std::uint16_t>() % (maxFrames + 1), framesLeft);
        std::uint32_t seed = in.value<std::uint32_t>();
        const std::uint8_t transportFlags = in.byte();
        clap_event_transport_t transport{};
        transport.flags = (transportFlags & 2) != 0 ? CLAP_TRANSPORT_HAS_TEMPO : 0;
        transport.tempo = in.value<double>();
        Events events;
        readEvents(in, events);
        if (!active)
            return;
        framesLeft -= frames;
        for (std::uint32_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            input[i] = static_cast<float>(static_cast<std::int32_t>(seed)) * (1.0f / 2147483648.0f);
        }
        float* outputs[2] = {left.data(), right.data()};
        float* inputs[1] = {input.data()};
        clap_audio_buffer_t inBuffer{inputs, nullptr, 1, 0, 0};
        clap_audio_buffer_t outBuffer{outputs, nullptr, 2, 0, 0};
        const clap_input_events_t inEvents{&events, Events::size, Events::get};
        const clap_output_events_t outEvents{nullptr, acceptEvent};
        clap_process_t call{};
        call.steady_time = -1;
        call.frames_count = frames;
        call.transport = (transportFlags & 1) != 0 ? &transport : nullptr;
        call.audio_inputs = &inBuffer;
        call.audio_outputs = &outBuffer;
        call.audio_inputs_count = call.audio_outputs_count = 1;
        call.in_events = &inEvents;
        call.out_events = &outEvents;

        const tessavane::FloatingPointState before = tessavane::enableFlushToZero();
        tessavane::restoreFloatingPointState(before);
        plugin->process(plugin, &call);
        if (tessavane::enableFlushToZero() != before)
            std::abort();
        tessavane::restoreFloatingPointState(before);
        for (std::uint32_t i = 0; i < frames; ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                std::abort();
    }

    void flush(InputReader& in)
    {
        Events events;
        readEvents(in, events);
        const clap_input_events_t inEvents{&events, Events::size, Events::get};
        const clap_output_events_t outEvents{nullptr, acceptEvent};
        params->flush(plugin, &inEvents, &outEvents);
    }

    std::optional<std::vector<std::uint8_t>> save(std::size_t chunk)
    {
        ByteStream stream{{}, chunk};
        const clap_ostream_t out{&stream, ByteStream::write};
        if (!state->save(plugin, &out))
            return std::nullopt;
        return stream.bytes;
    }

    // A load that is refused must leave the saved state as it was.
    void load(std::vector<std::uint8_t> bytes, std::size_t chunk)
    {
        const std::optional<std::vector<std::uint8_t>> before = save(4096);
        ByteStream stream{std::move(bytes), std::max<std::size_t>(chunk, 1)};
        const clap_istream_t in{&stream, ByteStream::read};
        if (!state->load(plugin, &in) && save(4096) != before)
            std::abort();
    }

    void text(InputReader& in)
    {
        const clap_id id = in.byte() % 48;
        const double value = in.value<double>();
        std::array<char, 9> typed{};
        for (std::size_t i = 0; i + 1 < typed.size(); ++i)
            typed[i] = static_cast<char>(in.byte());
        char shown[32];
        if (params->value_to_text(plugin, id, value, shown, sizeof shown) &&
            std::memchr(shown, '\0', sizeof shown) == nullptr)
            std::abort();
        double read = 0.0;
        params->text_to_value(plugin, id, typed.data(), &read);
        params->text_to_value(plugin, id, shown, &read);
    }

private:
    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    std::vector<std::uint8_t> defaults;
    bool active = false;
    std::array<float, maxFrames> input{};
    std::array<float, maxFrames> left{};
    std::array<float, maxFrames> right{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One instance per rate: a new rate means a new delay line, which costs
    // more than most inputs.
    static std::array<std::unique_ptr<Host>, sampleRates.size()> hosts;
    InputReader in(data, size);
    const std::size_t rateIndex = in.byte() % sampleRates.size();
    if (!hosts[rateIndex])
        hosts[rateIndex] = std::make_unique<Host>();
    Host& host = *hosts[rateIndex];
    host.startInput(sampleRates[rateIndex]);
    std::uint32_t framesLeft = frameBudget;
    int operations = 0;
    while (!in.done() && operations++ < 128) {
        switch (in.byte() % 9) {
        case 0:
            host.process(in, framesLeft);
            break;
        case 1:
            host.flush(in);
            break;
        case 2: {
            // Mostly again at the input's rate; now and then at another.
            const std::uint8_t which = in.byte();
            host.activate(sampleRates[(which & 0x80) != 0 ? which % sampleRates.size() : rateIndex]);
            break;
        }
        case 3:
            host.deactivate();
            break;
        case 4:
            host.reset();
            break;
        case 5:
            host.save(in.byte());
            break;
        case 6: {
            const std::size_t length = in.value<std::uint16_t>() % 512;
            const std::size_t chunk = in.byte();
            std::vector<std::uint8_t> bytes(length);
            for (std::uint8_t& b : bytes)
                b = in.byte();
            host.load(std::move(bytes), chunk);
            break;
        }
        case 7: {
            const std::size_t index = in.value<std::uint16_t>();
            const std::uint8_t flip = in.byte();
            std::vector<std::uint8_t> bytes = host.save(4096).value_or(std::vector<std::uint8_t>{});
            if (!bytes.empty())
                bytes[index % bytes.size()] ^= flip;
            host.load(std::move(bytes), 1 + index % 13);
            break;
        }
        default:
            host.text(in);
            break;
        }
    }
    return 0;
}

#include "clap/clap_host.h"

#include <algorithm>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "clap_bench_host.h"
#include "support/block_runs.h"

namespace tessavane {
namespace {

struct EventList {
    std::vector<const clap_event_header_t*> events;

    static std::uint32_t size(const clap_input_events_t* list)
    {
        return static_cast<std::uint32_t>(static_cast<const EventList*>(list->ctx)->events.size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* list, std::uint32_t index)
    {
        const auto& events = static_cast<const EventList*>(list->ctx)->events;
        return index < events.size() ? events[index] : nullptr;
    }
};

bool record(const clap_output_events_t* list, const clap_event_header_t* event)
{
    auto& sent = *static_cast<std::vector<SentEvent>*>(list->ctx);
    if (event->type == CLAP_EVENT_PARAM_VALUE) {
        clap_event_param_value_t value;
        std::memcpy(&value, event, sizeof value);
        sent.push_back({event->type, value.param_id, value.value});
    } else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) {
        clap_event_param_gesture_t gesture;
        std::memcpy(&gesture, event, sizeof gesture);
        sent.push_back({event->type, gesture.param_id, 0.0});
    } else {
        sent.push_back({event->type, CLAP_INVALID_ID, 0.0});
    }
    return true;
}

// Streams over a byte vector that move at most `chunk` bytes a call.
struct ByteStream {
    std::vector<std::uint8_t> bytes;
    std::size_t chunk;
    std::size_t read = 0;

    static std::int64_t readSome(const clap_istream_t* stream, void* buffer, std::uint64_t size)
    {
        auto& self = *static_cast<ByteStream*>(stream->ctx);
        const std::size_t count =
            std::min<std::size_t>({self.chunk, static_cast<std::size_t>(size), self.bytes.size() - self.read});
        if (count > 0)
            std::memcpy(buffer, self.bytes.data() + self.read, count);
        self.read += count;
        return static_cast<std::int64_t>(count);
    }
    static std::int64_t writeSome(const clap_ostream_t* stream, const void* buffer, std::uint64_t size)
    {
        auto& self = *static_cast<ByteStream*>(stream->ctx);
        const std::size_t count = std::min<std::size_t>(self.chunk, static_cast<std::size_t>(size));
        const auto* data = static_cast<const std::uint8_t*>(buffer);
        self.bytes.insert(self.bytes.end(), data, data + count);
        return static_cast<std::int64_t>(count);
    }
};

} // namespace

ClapLibrary::ClapLibrary()
{
    handle = dlopen(TESSAVANE_CLAP_FILE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ADD_FAILURE() << "dlopen: " << dlerror();
        return;
    }
    pluginEntry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    if (pluginEntry == nullptr || !pluginEntry->init(TESSAVANE_CLAP_FILE)) {
        ADD_FAILURE() << "no clap_entry, or it refused to start";
        pluginEntry = nullptr;
        return;
    }
    pluginFactory = static_cast<const clap_plugin_factory_t*>(pluginEntry->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

ClapLibrary::~ClapLibrary()
{
    if (pluginEntry != nullptr)
        pluginEntry->deinit();
    if (handle != nullptr)
        dlclose(handle);
}

ClapInstance::ClapInstance(const ClapLibrary& library, const char* pluginId)
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "tessavane tests";
    host.vendor = "tessavane";
    host.url = "";
    host.version = "1";
    host.get_extension = hostExtension;
    host.request_restart = [](const clap_host_t*) {};
    host.request_process = [](const clap_host_t*) {};
    host.request_callback = [](const clap_host_t* self) { ++of(self).callbackRequests; };
    if (library.factory() == nullptr)
        return;
    plugin = library.factory()->create_plugin(library.factory(), &host, pluginId);
    if (plugin != nullptr && !plugin->init(plugin)) {
        plugin->destroy(plugin);
        plugin = nullptr;
    }
}

ClapInstance::~ClapInstance()
{
    if (plugin == nullptr)
        return;
    deactivate();
    plugin->destroy(plugin);
}

const void* ClapInstance::hostExtension(const clap_host_t*, const char* id)
{
    static const clap_host_params_t params{
        [](const clap_host_t* host, clap_param_rescan_flags flags) {
            ++of(host).rescans;
            of(host).rescanFlags.push_back(flags);
        },
        [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [](const clap_host_t* host) { ++of(host).flushRequests; },
    };
    static const clap_host_timer_support_t timerSupport{
        [](const clap_host_t* host, std::uint32_t, clap_id* id) {
            ClapInstance& self = of(host);
            *id = self.nextTimer++;
            self.timers.push_back(*id);
            return true;
        },
        [](const clap_host_t* host, clap_id id) {
            auto& timers = of(host).timers;
            const auto found = std::find(timers.begin(), timers.end(), id);
            if (found == timers.end())
                return false;
            timers.erase(found);
            return true;
        },
    };
    static const clap_host_gui_t gui{
        [](const clap_host_t*) {},
        [](const clap_host_t*, std::uint32_t, std::uint32_t) { return true; },
        [](const clap_host_t*) { return true; },
        [](const clap_host_t*) { return true; },
        [](const clap_host_t* host, bool) { ++of(host).windowClosures; },
    };
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerSupport;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0)
        return &gui;
    return nullptr;
}

bool ClapInstance::activate(double rate, std::uint32_t maxBlock)
{
    active = plugin->activate(plugin, rate, 1, maxBlock);
    if (active)
        plugin->start_processing(plugin);
    return active;
}

void ClapInstance::deactivate()
{
    if (!active)
        return;
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    active = false;
}

void ClapInstance::addEvent(std::int64_t frame, const void* event, std::size_t size)
{
    QueuedEvent queued{frame, {}};
    std::memcpy(queued.words.data(), event, std::min(size, sizeof queued.words));
    // Stable, so events of one frame keep the order they were queued in.
    const auto after = std::upper_bound(pending.begin(), pending.end(), frame,
                                        [](std::int64_t f, const QueuedEvent& e) { return f < e.frame; });
    pending.insert(after, queued);
}

void ClapInstance::addParameter(std::int64_t frame, clap_id id, double value)
{
    clap_event_param_value_t event{};
    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    addEvent(frame, &event, sizeof event);
}

void ClapInstance::addNote(std::int64_t frame, std::uint16_t type, int channel, int key, double velocity)
{
    const clap_event_note_t event =
        clap_bench::noteEvent(0, type, 0, static_cast<std::int16_t>(channel), static_cast<std::int16_t>(key), velocity);
    addEvent(frame, &event, sizeof event);
}

void ClapInstance::addMidi(std::int64_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const clap_event_midi_t event = clap_bench::midiEvent(0, status, data1, data2);
    addEvent(frame, &event, sizeof event);
}

void ClapInstance::process(std::size_t start, std::size_t count, bool firstBlock, bool lastBlock)
{
    // Copies with the times of this block.
    std::vector<QueuedEvent> block;
    for (const QueuedEvent& event : pending) {
        const auto first = static_cast<std::int64_t>(start);
        const auto end = static_cast<std::int64_t>(start + count);
        const bool inBlock = event.frame >= first && event.frame < end;
        if (!inBlock && !(event.frame < first && firstBlock) && !(event.frame >= end && lastBlock))
            continue;
        QueuedEvent copy = event;
        const std::int64_t time = std::clamp<std::int64_t>(event.frame - first, 0, static_cast<std::int64_t>(count));
        reinterpret_cast<clap_event_header_t*>(copy.words.data())->time = static_cast<std::uint32_t>(time);
        block.push_back(copy);
    }
    EventList list;
    for (const QueuedEvent& event : block)
        list.events.push_back(event.header());
    const clap_input_events_t in{&list, EventList::size, EventList::get};
    const clap_output_events_t out{&sent, record};

    float* inputChannel = input.data() + position;
    float* leftChannel = inPlace ? inputChannel : left.data() + position;
    float* outputs[2] = {leftChannel, right.data() + position};
    clap_audio_buffer_t inputBuffer{&inputChannel, nullptr, 1, 0, 0};
    clap_audio_buffer_t outputBuffer{outputs, nullptr, 2, 0, ~std::uint64_t{0}};
    clap_process_t call{};
    call.steady_time = -1;
    call.frames_count = static_cast<std::uint32_t>(count);
    call.transport = transport ? &*transport : nullptr;
    call.audio_inputs = &inputBuffer;
    call.audio_outputs = &outputBuffer;
    call.audio_inputs_count = 1;
    call.audio_outputs_count = 1;
    call.in_events = &in;
    call.out_events = &out;
    const clap_process_status status = plugin->process(plugin, &call);
    EXPECT_NE(status, CLAP_PROCESS_ERROR);
    statuses.push_back(status);
    constantMask = outputBuffer.constant_mask;
    if (inPlace)
        std::copy(inputChannel, inputChannel + count, left.data() + position);
}

void ClapInstance::run(std::size_t frames, std::size_t blockSize)
{
    runInBlocks(input, left, right, position, frames, blockSize,
                [this](std::size_t offset, std::size_t count, bool firstBlock, bool lastBlock) {
                    process(offset, count, firstBlock, lastBlock);
                });
    pending.clear();
}

void ClapInstance::flush()
{
    EventList list;
    for (const QueuedEvent& event : pending)
        list.events.push_back(event.header());
    const clap_input_events_t in{&list, EventList::size, EventList::get};
    const clap_output_events_t out{&sent, record};
    params()->flush(plugin, &in, &out);
    pending.clear();
}

std::optional<double> ClapInstance::value(clap_id id) const
{
    double result = 0.0;
    if (!params()->get_value(plugin, id, &result))
        return std::nullopt;
    return result;
}

std::optional<std::vector<std::uint8_t>> ClapInstance::save(std::size_t chunk)
{
    ByteStream stream{{}, chunk};
    const clap_ostream_t out{&stream, ByteStream::writeSome};
    if (!state()->save(plugin, &out))
        return std::nullopt;
    return stream.bytes;
}

bool ClapInstance::load(std::span<const std::uint8_t> bytes, std::size_t chunk)
{
    ByteStream stream{{bytes.begin(), bytes.end()}, chunk};
    const clap_istream_t in{&stream, ByteStream::readSome};
    return state()->load(plugin, &in);
}

void ClapInstance::fireTimers()
{
    const auto* timerSupport = extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    for (const clap_id id : std::vector<clap_id>(timers))
        timerSupport->on_timer(plugin, id);
}

void ClapInstance::mainThreadCallback()
{
    callbackRequests = 0;
    plugin->on_main_thread(plugin);
}

clap_event_transport_t transportAt(double tempo)
{
    clap_event_transport_t transport{};
    transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
    transport.tempo = tempo;
    return transport;
}

} // namespace tessavane

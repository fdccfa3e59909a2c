#include "vst3/vst3_host.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "support/block_runs.h"

namespace tessavane {
namespace {

// Host-side objects are plain records whose first word points to their
// table: funknown's three functions, then the interface's own.
template <class Interface> struct HostTable {
    v3_funknown unknown;
    Interface methods;
};

template <class Object> Object& self(void* pointer)
{
    return *static_cast<Object*>(pointer);
}

// Answers its own interface and funknown's; lives as long as the host
// holds it, so references are not counted.
template <const v3_tuid& Iid> v3_result V3_API queryOwn(void* object, const v3_tuid iid, void** out)
{
    if (v3_tuid_match(iid, Iid) || v3_tuid_match(iid, v3_funknown_iid)) {
        *out = object;
        return V3_OK;
    }
    *out = nullptr;
    return V3_NO_INTERFACE;
}

std::uint32_t V3_API notCounted(void*)
{
    return 1;
}

template <const v3_tuid& Iid> constexpr v3_funknown unknownOf{queryOwn<Iid>, notCounted, notCounted};

// Streams over a byte vector that move at most `chunk` bytes a call.
struct ByteStream {
    const HostTable<v3_bstream>* table;
    std::vector<std::uint8_t> bytes;
    std::size_t chunk;
    std::size_t at = 0;

    static v3_result V3_API read(void* object, void* buffer, std::int32_t size, std::int32_t* done)
    {
        auto& stream = self<ByteStream>(object);
        const std::size_t count =
            std::min<std::size_t>({stream.chunk, static_cast<std::size_t>(size), stream.bytes.size() - stream.at});
        if (count > 0)
            std::memcpy(buffer, stream.bytes.data() + stream.at, count);
        stream.at += count;
        if (done != nullptr)
            *done = static_cast<std::int32_t>(count);
        return V3_OK;
    }
    static v3_result V3_API write(void* object, void* buffer, std::int32_t size, std::int32_t* done)
    {
        auto& stream = self<ByteStream>(object);
        const std::size_t count = std::min<std::size_t>(stream.chunk, static_cast<std::size_t>(size));
        const auto* data = static_cast<const std::uint8_t*>(buffer);
        stream.bytes.insert(stream.bytes.end(), data, data + count);
        if (done != nullptr)
            *done = static_cast<std::int32_t>(count);
        return V3_OK;
    }
    static v3_result V3_API seek(void*, std::int64_t, std::int32_t, std::int64_t*) { return V3_NOT_IMPLEMENTED; }
    static v3_result V3_API tell(void* object, std::int64_t* position)
    {
        *position = static_cast<std::int64_t>(self<ByteStream>(object).at);
        return V3_OK;
    }
};
const HostTable<v3_bstream> streamTable{unknownOf<v3_bstream_iid>,
                                        {ByteStream::read, ByteStream::write, ByteStream::seek, ByteStream::tell}};

struct ValueQueue {
    const HostTable<v3_param_value_queue>* table;
    v3_param_id id;
    std::vector<std::pair<std::int32_t, double>> points;

    static v3_param_id V3_API paramId(void* object) { return self<ValueQueue>(object).id; }
    static std::int32_t V3_API pointCount(void* object)
    {
        return static_cast<std::int32_t>(self<ValueQueue>(object).points.size());
    }
    static v3_result V3_API point(void* object, std::int32_t index, std::int32_t* offset, double* value)
    {
        const auto& points = self<ValueQueue>(object).points;
        if (index < 0 || static_cast<std::size_t>(index) >= points.size())
            return V3_INVALID_ARG;
        *offset = points[static_cast<std::size_t>(index)].first;
        *value = points[static_cast<std::size_t>(index)].second;
        return V3_OK;
    }
    static v3_result V3_API addPoint(void*, std::int32_t, double, std::int32_t*) { return V3_NOT_IMPLEMENTED; }
};
const HostTable<v3_param_value_queue> queueTable{
    unknownOf<v3_param_value_queue_iid>,
    {ValueQueue::paramId, ValueQueue::pointCount, ValueQueue::point, ValueQueue::addPoint}};

struct ParameterChanges {
    const HostTable<v3_param_changes>* table;
    std::deque<ValueQueue> queues; // a deque never moves what it holds

    ValueQueue& queueOf(v3_param_id id)
    {
        for (ValueQueue& queue : queues)
            if (queue.id == id)
                return queue;
        return queues.emplace_back(ValueQueue{&queueTable, id, {}});
    }
    static std::int32_t V3_API count(void* object)
    {
        return static_cast<std::int32_t>(self<ParameterChanges>(object).queues.size());
    }
    static v3_param_value_queue** V3_API data(void* object, std::int32_t index)
    {
        auto& queues = self<ParameterChanges>(object).queues;
        if (index < 0 || static_cast<std::size_t>(index) >= queues.size())
            return nullptr;
        return reinterpret_cast<v3_param_value_queue**>(&queues[static_cast<std::size_t>(index)]);
    }
    static v3_param_value_queue** V3_API add(void*, v3_param_id*, std::int32_t*) { return nullptr; }
};
const HostTable<v3_param_changes> changesTable{
    unknownOf<v3_param_changes_iid>, {ParameterChanges::count, ParameterChanges::data, ParameterChanges::add}};

struct EventList {
    const HostTable<v3_event_list>* table;
    std::vector<v3_event> events;

    static std::uint32_t V3_API count(void* object)
    {
        return static_cast<std::uint32_t>(self<EventList>(object).events.size());
    }
    static v3_result V3_API get(void* object, std::int32_t index, v3_event* event)
    {
        const auto& events = self<EventList>(object).events;
        if (index < 0 || static_cast<std::size_t>(index) >= events.size())
            return V3_INVALID_ARG;
        *event = events[static_cast<std::size_t>(index)];
        return V3_OK;
    }
    static v3_result V3_API add(void*, v3_event*) { return V3_NOT_IMPLEMENTED; }
};
const HostTable<v3_event_list> eventsTable{unknownOf<v3_event_list_iid>,
                                           {EventList::count, EventList::get, EventList::add}};

struct ComponentHandler {
    const HostTable<v3_component_handler>* table;
    Vst3Instance* owner;
    std::vector<Edit>* edits;
    std::vector<std::int32_t>* restarts;

    static v3_result V3_API begin(void* object, v3_param_id id)
    {
        self<ComponentHandler>(object).edits->push_back({Edit::Begin, id, 0.0});
        return V3_OK;
    }
    static v3_result V3_API perform(void* object, v3_param_id id, double value)
    {
        self<ComponentHandler>(object).edits->push_back({Edit::Perform, id, value});
        return V3_OK;
    }
    static v3_result V3_API end(void* object, v3_param_id id)
    {
        self<ComponentHandler>(object).edits->push_back({Edit::End, id, 0.0});
        return V3_OK;
    }
    static v3_result V3_API restart(void* object, std::int32_t flags)
    {
        self<ComponentHandler>(object).restarts->push_back(flags);
        return V3_OK;
    }
};
const HostTable<v3_component_handler> handlerTable{
    unknownOf<v3_component_handler_iid>,
    {ComponentHandler::begin, ComponentHandler::perform, ComponentHandler::end, ComponentHandler::restart}};

template <class Face> Face** queryFace(void* object, const v3_tuid iid)
{
    void* face = nullptr;
    auto** unknown = static_cast<v3_funknown**>(object);
    if ((*unknown)->query_interface(object, iid, &face) != V3_OK)
        return nullptr;
    return static_cast<Face**>(face);
}

void release(void* object)
{
    if (object != nullptr) {
        auto** unknown = static_cast<v3_funknown**>(object);
        (*unknown)->unref(object);
    }
}

} // namespace

std::string textOf(const std::int16_t* text)
{
    std::string out;
    for (std::size_t i = 0; i < 128 && text[i] != 0; ++i)
        out += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return out;
}

Vst3Library::Vst3Library()
{
    handle = dlopen(TESSAVANE_VST3_FILE, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ADD_FAILURE() << "dlopen: " << dlerror();
        return;
    }
    auto* entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    auto* getFactory = reinterpret_cast<void* (*)()>(dlsym(handle, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr || !entry(handle)) {
        ADD_FAILURE() << "no ModuleEntry or GetPluginFactory, or the module refused to start";
        return;
    }
    pluginFactory = static_cast<v3_plugin_factory**>(getFactory());
}

Vst3Library::~Vst3Library()
{
    if (handle == nullptr)
        return;
    if (auto* exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit")))
        exit();
    dlclose(handle);
}

std::optional<std::vector<std::uint8_t>> Vst3Library::classId() const
{
    v3_class_info info{};
    if (pluginFactory == nullptr || v3_cpp_obj(pluginFactory)->get_class_info(pluginFactory, 0, &info) != V3_OK)
        return std::nullopt;
    return std::vector<std::uint8_t>(info.class_id, info.class_id + sizeof info.class_id);
}

Vst3Instance::Vst3Instance(const Vst3Library& library)
{
    const std::optional<std::vector<std::uint8_t>> id = library.classId();
    if (!id)
        return;
    void* object = nullptr;
    v3_plugin_factory** factory = library.factory();
    if (v3_cpp_obj(factory)->create_instance(factory, id->data(), v3_component_iid, &object) != V3_OK)
        return;
    component = static_cast<v3_component**>(object);
    if (v3_cpp_obj_initialize(component, nullptr) != V3_OK) {
        release(component);
        component = nullptr;
        return;
    }
    processor = queryFace<v3_audio_processor>(component, v3_audio_processor_iid);
    // No controller class of its own: the component is asked for it.
    v3_tuid controllerClass{};
    EXPECT_NE(v3_cpp_obj(component)->get_controller_class_id(component, controllerClass), V3_OK);
    controller = queryFace<v3_edit_controller>(component, v3_edit_controller_iid);
    handlerObject = new ComponentHandler{&handlerTable, this, &edits, &restarts};
    if (controller != nullptr)
        v3_cpp_obj(controller)->set_component_handler(controller, static_cast<v3_component_handler**>(handlerObject));
}

Vst3Instance::~Vst3Instance()
{
    if (component == nullptr)
        return;
    deactivate();
    if (controller != nullptr)
        v3_cpp_obj(controller)->set_component_handler(controller, nullptr);
    v3_cpp_obj_terminate(component);
    release(controller);
    release(processor);
    release(component);
    delete static_cast<ComponentHandler*>(handlerObject);
}

bool Vst3Instance::activate(double rate, std::int32_t maxBlock, bool stereoIn)
{
    v3_speaker_arrangement in = stereoIn ? (V3_SPEAKER_L | V3_SPEAKER_R) : V3_SPEAKER_M;
    v3_speaker_arrangement out = V3_SPEAKER_L | V3_SPEAKER_R;
    if (v3_cpp_obj(processor)->set_bus_arrangements(processor, &in, 1, &out, 1) != V3_OK)
        return false;
    stereoInput = stereoIn;
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, rate};
    if (v3_cpp_obj(processor)->setup_processing(processor, &setup) != V3_OK ||
        v3_cpp_obj(component)->set_active(component, 1) != V3_OK)
        return false;
    active = v3_cpp_obj(processor)->set_processing(processor, 1) == V3_OK;
    return active;
}

void Vst3Instance::deactivate()
{
    if (!active)
        return;
    v3_cpp_obj(processor)->set_processing(processor, 0);
    v3_cpp_obj(component)->set_active(component, 0);
    active = false;
}

void Vst3Instance::addPoint(std::int64_t frame, v3_param_id id, double normalised)
{
    const auto after = std::upper_bound(points.begin(), points.end(), frame,
                                        [](std::int64_t f, const QueuedPoint& p) { return f < p.frame; });
    points.insert(after, {frame, id, normalised});
}

void Vst3Instance::addPlain(std::int64_t frame, v3_param_id id, double plainValue)
{
    addPoint(frame, id, v3_cpp_obj(controller)->plain_parameter_to_normalised(controller, id, plainValue));
}

void Vst3Instance::addController(std::int64_t frame, int channel, int controllerNumber, int value)
{
    auto** mapping = queryFace<v3_midi_mapping>(component, v3_midi_mapping_iid);
    ASSERT_NE(mapping, nullptr);
    v3_param_id id = 0;
    const v3_result mapped = v3_cpp_obj(mapping)->get_midi_controller_assignment(
        mapping, 0, static_cast<std::int16_t>(channel), static_cast<std::int16_t>(controllerNumber), &id);
    release(mapping);
    ASSERT_EQ(mapped, V3_TRUE) << "controller " << controllerNumber;
    addPoint(frame, id, value / 127.0);
}

void Vst3Instance::addNote(std::int64_t frame, bool on, int channel, int key, float velocity)
{
    v3_event event{};
    event.bus_index = 0;
    event.type = on ? V3_EVENT_NOTE_ON : V3_EVENT_NOTE_OFF;
    if (on)
        event.note_on = {static_cast<std::int16_t>(channel), static_cast<std::int16_t>(key), 0.0f, velocity, 0, -1};
    else
        event.note_off = {static_cast<std::int16_t>(channel), static_cast<std::int16_t>(key), velocity, -1, 0.0f};
    const auto after = std::upper_bound(notes.begin(), notes.end(), frame,
                                        [](std::int64_t f, const QueuedNote& n) { return f < n.frame; });
    notes.insert(after, {frame, event});
}

void Vst3Instance::process(std::size_t start, std::size_t count, bool firstBlock, bool lastBlock)
{
    const auto first = static_cast<std::int64_t>(start);
    const auto end = static_cast<std::int64_t>(start + count);
    const auto inBlock = [&](std::int64_t frame) {
        return (frame >= first && frame < end) || (frame < first && firstBlock) || (frame >= end && lastBlock);
    };
    const auto offsetOf = [&](std::int64_t frame) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(frame - first, 0, static_cast<std::int64_t>(count)));
    };
    ParameterChanges changes{&changesTable, {}};
    for (const QueuedPoint& point : points)
        if (inBlock(point.frame))
            changes.queueOf(point.id).points.emplace_back(offsetOf(point.frame), point.value);
    EventList list{&eventsTable, {}};
    for (const QueuedNote& note : notes)
        if (inBlock(note.frame)) {
            list.events.push_back(note.event);
            list.events.back().sample_offset = offsetOf(note.frame);
        }

    float* inputs[2] = {input.data() + position, nullptr};
    if (stereoInput) {
        secondInput.resize(std::max(secondInput.size(), input.size()), 0.0f);
        inputs[1] = secondInput.data() + position;
    }
    float* outputs[2] = {inPlace ? inputs[0] : left.data() + position, right.data() + position};
    const std::int32_t inputChannels = stereoInput ? 2 : 1;
    v3_audio_bus_buffers inputBus{inputChannels, inputMarkedSilent ? (std::uint64_t{1} << inputChannels) - 1 : 0, {}};
    inputBus.channel_buffers_32 = inputs;
    v3_audio_bus_buffers outputBus{2, 0, {}};
    outputBus.channel_buffers_32 = outputs;
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = static_cast<std::int32_t>(count);
    data.num_input_buses = 1;
    data.num_output_buses = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.input_params = reinterpret_cast<v3_param_changes**>(&changes);
    data.input_events = reinterpret_cast<v3_event_list**>(&list);
    data.ctx = context ? &*context : nullptr;
    const v3_result result = v3_cpp_obj(processor)->process(processor, &data);
    EXPECT_EQ(result, V3_OK);
    results.push_back(result);
    silenceFlags.push_back(outputBus.channel_silence_bitset);
    if (inPlace)
        std::copy(inputs[0], inputs[0] + count, left.data() + position);
}

void Vst3Instance::run(std::size_t frames, std::size_t blockSize)
{
    runInBlocks(input, left, right, position, frames, blockSize,
                [this](std::size_t offset, std::size_t count, bool firstBlock, bool lastBlock) {
                    process(offset, count, firstBlock, lastBlock);
                });
    points.clear();
    notes.clear();
}

void Vst3Instance::flush()
{
    ParameterChanges changes{&changesTable, {}};
    for (const QueuedPoint& point : points)
        changes.queueOf(point.id).points.emplace_back(0, point.value);
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.input_params = reinterpret_cast<v3_param_changes**>(&changes);
    results.push_back(v3_cpp_obj(processor)->process(processor, &data));
    points.clear();
}

double Vst3Instance::normalised(v3_param_id id) const
{
    return v3_cpp_obj(controller)->get_parameter_normalised(controller, id);
}

double Vst3Instance::plain(v3_param_id id) const
{
    return v3_cpp_obj(controller)->normalised_parameter_to_plain(controller, id, normalised(id));
}

std::optional<std::string> Vst3Instance::text(v3_param_id id, double value) const
{
    v3_str_128 text{};
    if (v3_cpp_obj(controller)->get_parameter_string_for_value(controller, id, value, text) != V3_OK)
        return std::nullopt;
    return textOf(text);
}

std::optional<double> Vst3Instance::valueOfText(v3_param_id id, const std::string& text) const
{
    v3_str_128 units{};
    for (std::size_t i = 0; i < text.size() && i < 127; ++i)
        units[i] = static_cast<std::int16_t>(static_cast<unsigned char>(text[i]));
    double value = -1.0;
    if (v3_cpp_obj(controller)->get_parameter_value_for_string(controller, id, units, &value) != V3_OK)
        return std::nullopt;
    return value;
}

bool Vst3Instance::setNormalised(v3_param_id id, double value)
{
    return v3_cpp_obj(controller)->set_parameter_normalised(controller, id, value) == V3_OK;
}

std::optional<std::vector<std::uint8_t>> Vst3Instance::save(std::size_t chunk) const
{
    ByteStream stream{&streamTable, {}, chunk};
    if (v3_cpp_obj(component)->get_state(component, reinterpret_cast<v3_bstream**>(&stream)) != V3_OK)
        return std::nullopt;
    return stream.bytes;
}

bool Vst3Instance::loadComponent(std::span<const std::uint8_t> bytes, std::size_t chunk)
{
    ByteStream stream{&streamTable, {bytes.begin(), bytes.end()}, chunk};
    return v3_cpp_obj(component)->set_state(component, reinterpret_cast<v3_bstream**>(&stream)) == V3_OK;
}

bool Vst3Instance::loadController(std::span<const std::uint8_t> bytes, std::size_t chunk)
{
    ByteStream stream{&streamTable, {bytes.begin(), bytes.end()}, chunk};
    return v3_cpp_obj(controller)->set_component_state(controller, reinterpret_cast<v3_bstream**>(&stream)) == V3_OK;
}

bool Vst3Instance::load(std::span<const std::uint8_t> bytes, std::size_t chunk)
{
    const bool taken = loadComponent(bytes, chunk);
    return loadController(bytes, chunk) && taken;
}

v3_process_context contextAt(double tempo)
{
    v3_process_context context{};
    context.state = V3_PROCESS_CTX_PLAYING | V3_PROCESS_CTX_TEMPO_VALID;
    context.bpm = tempo;
    context.sample_rate = 48000.0;
    return context;
}

} // namespace tessavane

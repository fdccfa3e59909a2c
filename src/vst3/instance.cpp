#include "vst3/instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "processor/note_event.h"
#include "vst3/parameters.h"
#include "vst3/state_stream.h"
#include "vst3/view.h"
#include "vst3/vst3_text.h"
#include "words/parameter_text.h"

namespace tessavane::vst3 {
namespace {

constexpr v3_speaker_arrangement monoArrangement = V3_SPEAKER_M;
constexpr v3_speaker_arrangement stereoArrangement = V3_SPEAKER_L | V3_SPEAKER_R;
// VST3's "the tail never ends"; any other tail is shorter.
constexpr std::uint32_t endlessVst3Tail = 0xFFFFFFFF;

// The host's tempo while its transport gives a valid one, NaN otherwise.
float contextTempo(const v3_process_context* context)
{
    if (context == nullptr || (context->state & V3_PROCESS_CTX_TEMPO_VALID) == 0)
        return noHostTempo;
    return static_cast<float>(context->bpm);
}

// A note on the event bus as the processor's event; other events, and
// notes of other buses, have none.
std::optional<ProcessorEvent> noteOf(const v3_event& event, std::uint32_t frame)
{
    if (event.bus_index != 0)
        return std::nullopt;
    if (event.type == V3_EVENT_NOTE_ON)
        return noteEvent(frame, true, event.note_on.pitch, event.note_on.channel, event.note_on.velocity);
    if (event.type == V3_EVENT_NOTE_OFF)
        return noteEvent(frame, false, event.note_off.pitch, event.note_off.channel, 0.0);
    return std::nullopt;
}

// A parameter's value as the processor's event: a control's, or the
// bypass switch (1 bypasses).
ProcessorEvent eventFor(std::size_t place, float value, std::uint32_t frame)
{
    if (place == bypassParameter)
        return ProcessorEvent::bypass(frame, value != 1.0f);
    return ProcessorEvent::control(frame, place, value);
}

std::uint32_t frameOf(std::int32_t offset)
{
    return offset > 0 ? static_cast<std::uint32_t>(offset) : 0;
}

// One parameter's queue of points in the block, read in order.
// Left uninitialised until a queue is read into it: the block's cursors
// are many and most go unused.
struct QueueCursor {
    v3_param_value_queue** queue;
    v3_param_id id;
    std::int32_t points;
    std::int32_t next;
    bool inHand; // the point below
    std::int32_t offset;
    double value;

    void advance()
    {
        inHand = false;
        while (!inHand && next < points)
            inHand = v3_cpp_obj(queue)->get_point(queue, next++, &offset, &value) == V3_OK;
    }
};

// Far more than the parameters there are: each has at most one queue.
constexpr std::size_t maxQueues = 128;

} // namespace

void Instance::initialiseValues()
{
    const ParameterValues defaults = defaultParameterValues();
    for (std::size_t place = 0; place < parameterCount; ++place) {
        processorValues[place].store(defaults[place], std::memory_order_relaxed);
        pendingValues[place].store(defaults[place], std::memory_order_relaxed);
        controlValues[place].store(defaults[place], std::memory_order_relaxed);
    }
}

Instance* Instance::create()
{
    auto* instance = new (std::nothrow) Instance();
    if (instance == nullptr)
        return nullptr;
    instance->processor = buildInstance<Processor>();
    instance->events = buildInstance<BlockEvents>();
    if (!instance->processor || !instance->events) {
        delete instance;
        return nullptr;
    }
    // Its silence flags let the host skip it once it is at rest.
    instance->processor->watchRest();
    instance->keepTail();
    return instance;
}

Instance::~Instance()
{
    setComponentHandler(nullptr);
}

std::uint32_t Instance::ref()
{
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t Instance::unref()
{
    const std::uint32_t left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// A host that finds the controller on the component itself initializes the
// one object twice, and terminates it twice.
v3_result Instance::initialize()
{
    ++initializations;
    return V3_OK;
}

v3_result Instance::terminate()
{
    if (initializations == 0)
        return V3_FALSE;
    if (--initializations == 0)
        setComponentHandler(nullptr);
    return V3_OK;
}

std::int32_t Instance::busCount(std::int32_t mediaType, std::int32_t direction) const
{
    if (mediaType == V3_AUDIO)
        return 1;
    return mediaType == V3_EVENT && direction == V3_INPUT ? 1 : 0;
}

v3_result Instance::busInfo(std::int32_t mediaType, std::int32_t direction, std::int32_t index, v3_bus_info& info) const
{
    if (index != 0 || busCount(mediaType, direction) == 0)
        return V3_INVALID_ARG;
    info = {};
    info.media_type = mediaType;
    info.direction = direction;
    info.bus_type = V3_MAIN;
    info.flags = V3_DEFAULT_ACTIVE;
    if (mediaType == V3_EVENT) {
        info.channel_count = 16;
        copyUtf16("Chords and controllers", info.bus_name, std::size(info.bus_name));
    } else if (direction == V3_INPUT) {
        info.channel_count = stereoInput ? 2 : 1;
        copyUtf16("Input", info.bus_name, std::size(info.bus_name));
    } else {
        info.channel_count = 2;
        copyUtf16("Output", info.bus_name, std::size(info.bus_name));
    }
    return V3_OK;
}

// Every parameter reaches its setter again, in row order, with the bypass;
// the transport's tempo is forgotten until the next process call gives it.
v3_result Instance::setActive(bool activate)
{
    if (!activate) {
        active = false;
        return V3_OK;
    }
    if (!processor->prepare(sampleRate))
        return V3_NOMEM;
    // A state loaded meanwhile is already in the values below.
    statePending.exchange(false, std::memory_order_acquire);
    std::array<float, controlCount> controls{};
    for (std::size_t row = 0; row < controlCount; ++row)
        controls[row] = processorValues[row].load(std::memory_order_relaxed);
    processor->activate(controls, processorValues[bypassParameter].load(std::memory_order_relaxed) != 1.0f);
    keepTail();
    active = true;
    return V3_OK;
}

// A record refused changes nothing; one taken reaches the processor at the
// start of its next block, or at activation.
v3_result Instance::setState(v3_bstream** stream)
{
    const std::optional<ParameterValues> values = readRecord(stream);
    if (!values)
        return V3_FALSE;
    for (std::size_t place = 0; place < parameterCount; ++place) {
        pendingValues[place].store((*values)[place], std::memory_order_relaxed);
        processorValues[place].store((*values)[place], std::memory_order_relaxed);
    }
    statePending.store(true, std::memory_order_release);
    return V3_OK;
}

v3_result Instance::getState(v3_bstream** stream) const
{
    ParameterValues values{};
    for (std::size_t place = 0; place < parameterCount; ++place)
        values[place] = processorValues[place].load(std::memory_order_relaxed);
    return writeStream(stream, encodeState(values)) ? V3_OK : V3_FALSE;
}

std::optional<ParameterValues> Instance::readRecord(v3_bstream** stream) const
{
    const std::optional<std::vector<std::uint8_t>> bytes = readStream(stream, maxStateBytes);
    return bytes ? decodeState(*bytes) : std::nullopt;
}

// Mono in, stereo out; a host that insists on a stereo input gets one, and
// the processor hears the mean of its two channels.
v3_result Instance::setBusArrangements(const v3_speaker_arrangement* inputs, std::int32_t inputCount,
                                       const v3_speaker_arrangement* outputs, std::int32_t outputCount)
{
    if (inputs == nullptr || outputs == nullptr || inputCount != 1 || outputCount != 1 ||
        outputs[0] != stereoArrangement || (inputs[0] != monoArrangement && inputs[0] != stereoArrangement))
        return V3_FALSE;
    stereoInput = inputs[0] == stereoArrangement;
    return V3_OK;
}

v3_result Instance::busArrangement(std::int32_t direction, std::int32_t index,
                                   v3_speaker_arrangement& arrangement) const
{
    if (index != 0 || (direction != V3_INPUT && direction != V3_OUTPUT))
        return V3_INVALID_ARG;
    arrangement = direction == V3_OUTPUT || stereoInput ? stereoArrangement : monoArrangement;
    return V3_OK;
}

// 32-bit samples only; a host asking for 64 is told no before it starts.
v3_result Instance::setupProcessing(const v3_process_setup& setup)
{
    if (setup.symbolic_sample_size != V3_SAMPLE_32 || !std::isfinite(setup.sample_rate) || !(setup.sample_rate > 0.0))
        return V3_FALSE;
    sampleRate = setup.sample_rate;
    return V3_OK;
}

std::uint32_t Instance::tailSamples() const
{
    return tailForHost.load(std::memory_order_relaxed);
}

// Where the processor is not playing (at creation, activation, or after a
// block): the tail reads the engine, which only the audio thread may.
void Instance::keepTail()
{
    const std::uint64_t tail = processor->tailFrames();
    tailForHost.store(tail == endlessTail
                          ? endlessVst3Tail
                          : static_cast<std::uint32_t>(std::min<std::uint64_t>(tail, endlessVst3Tail - 1)),
                      std::memory_order_relaxed);
}

v3_result Instance::setComponentState(v3_bstream** stream)
{
    const std::optional<ParameterValues> values = readRecord(stream);
    if (!values)
        return V3_FALSE;
    bool textsChange = false;
    for (std::size_t place = 0; place < parameterCount; ++place) {
        const float before = controlValues[place].exchange((*values)[place], std::memory_order_relaxed);
        textsChange |= altersOtherTexts(place) && before != (*values)[place];
    }
    if (textsChange)
        askForTexts();
    return V3_OK;
}

ControlValues Instance::controllerValues() const
{
    ControlValues values{};
    for (std::size_t row = 0; row < controlCount; ++row)
        values[row] = controlValues[row].load(std::memory_order_relaxed);
    return values;
}

v3_result Instance::stringForValue(v3_param_id id, double normalised, v3_str_128 text) const
{
    const std::optional<ParameterTarget> target = targetOf(id);
    if (!target || text == nullptr)
        return V3_INVALID_ARG;
    const std::optional<std::string> words = textAt(*target, normalised, controllerValues());
    if (!words)
        return V3_FALSE;
    copyUtf16(*words, text, 128);
    return V3_OK;
}

v3_result Instance::valueForString(v3_param_id id, const std::int16_t* text, double& normalised) const
{
    const std::optional<ParameterTarget> target = targetOf(id);
    if (!target || text == nullptr)
        return V3_INVALID_ARG;
    const std::optional<double> value = normalisedOfText(*target, utf8Of(text, 128), controllerValues());
    if (!value)
        return V3_FALSE;
    normalised = *value;
    return V3_OK;
}

double Instance::normalisedToPlain(v3_param_id id, double normalised) const
{
    const std::optional<ParameterTarget> target = targetOf(id);
    return target ? plainAt(*target, normalised) : normalised;
}

double Instance::plainToNormalised(v3_param_id id, double plain) const
{
    const std::optional<ParameterTarget> target = targetOf(id);
    return target ? normalisedAt(*target, plain) : plain;
}

double Instance::parameterNormalised(v3_param_id id) const
{
    const std::optional<ParameterTarget> target = targetOf(id);
    if (!target)
        return 0.0;
    if (target->kind == ParameterTarget::Controller)
        return controllerValuesSeen[target->place].load(std::memory_order_relaxed);
    return normalisedAt(*target, controlValues[target->place].load(std::memory_order_relaxed));
}

v3_result Instance::setParameterNormalised(v3_param_id id, double normalised)
{
    const std::optional<ParameterTarget> target = targetOf(id);
    if (!target || std::isnan(normalised))
        return V3_INVALID_ARG;
    if (target->kind == ParameterTarget::Controller)
        controllerValuesSeen[target->place].store(static_cast<float>(std::clamp(normalised, 0.0, 1.0)),
                                                  std::memory_order_relaxed);
    else
        changeControllerValue(target->place, static_cast<float>(plainAt(*target, normalised)));
    return V3_OK;
}

void Instance::changeControllerValue(std::size_t place, float value)
{
    const float before = controlValues[place].exchange(value, std::memory_order_relaxed);
    if (altersOtherTexts(place) && before != value)
        askForTexts();
}

// Amount's words follow its tap's Module: the host is asked to read the
// parameters' words again. Only the words: a host
// told that the values changed reads every value back from the controller,
// and would lose those it has set but not yet handed over (Ardour does).
// Not while it is already doing so at our asking.
void Instance::askForTexts()
{
    if (handler == nullptr || askingForTexts)
        return;
    askingForTexts = true;
    v3_cpp_obj(handler)->restart_component(handler, V3_RESTART_PARAM_TITLES_CHANGED);
    askingForTexts = false;
}

v3_result Instance::setComponentHandler(v3_component_handler** newHandler)
{
    if (newHandler == handler)
        return V3_OK;
    if (newHandler != nullptr)
        v3_cpp_obj_ref(newHandler);
    if (handler != nullptr)
        v3_cpp_obj_unref(handler);
    handler = newHandler;
    return V3_OK;
}

v3_plugin_view** Instance::createView(const char* name)
{
    if (name == nullptr || std::strcmp(name, "editor") != 0)
        return nullptr;
    return View::create(*this);
}

v3_result Instance::controllerAssignment(std::int32_t bus, std::int16_t channel, std::int16_t controller,
                                         v3_param_id& id) const
{
    if (bus != 0 || channel < 0 || channel > 15 || controller < 0 || controller > 127)
        return V3_FALSE;
    const auto* mapped = std::find(mappedControllers.begin(), mappedControllers.end(), controller);
    if (mapped == mappedControllers.end())
        return V3_FALSE;
    id = controllerParameterIdOf(*mapped);
    return V3_TRUE;
}

// The window's gestures go to the host in order: a value the user set
// without holding the control comes inside a gesture of its own.
void Instance::beginEdit(std::size_t row)
{
    if (handler != nullptr)
        v3_cpp_obj(handler)->begin_edit(handler, ParameterList[row].id);
}

void Instance::performEdit(std::size_t row, float value)
{
    changeControllerValue(row, value);
    if (handler != nullptr)
        v3_cpp_obj(handler)->perform_edit(handler, ParameterList[row].id, normalisedOf(ParameterList[row], value));
}

void Instance::endEdit(std::size_t row)
{
    if (handler != nullptr)
        v3_cpp_obj(handler)->end_edit(handler, ParameterList[row].id);
}

// The whole call in the engine's floating-point mode, so that nothing it
// converts or compares leaves a flag in the host's.
v3_result Instance::process(v3_process_data& data)
{
    if (data.symbolic_sample_size != V3_SAMPLE_32)
        return V3_INVALID_ARG;
    const FlushToZeroScope engineMode;
    play(data);
    return V3_OK;
}

void Instance::play(v3_process_data& data)
{
    const AudioBlock block = audioOf(data);
    events->start(*processor, block);
    events->add(*processor, ProcessorEvent::hostTempo(0, contextTempo(data.ctx)));
    takeStateChanges();
    gatherEvents(data);
    events->finish(*processor);
    reportExchange.publish(processor->takeReport());
    keepTail();
    if (block.frames > 0)
        data.outputs[0].channel_silence_bitset = processor->atRest() ? 0b11 : 0;
}

// The block as the processor takes it. A stereo input is heard as the mean
// of its channels, and an input the host marks silent, or gives no buffer
// for, as silence, both written into the left output, which the processor
// may read in place. A block without both outputs plays no frames but still
// takes its events.
AudioBlock Instance::audioOf(v3_process_data& data)
{
    const auto frames = static_cast<std::uint32_t>(std::max(data.nframes, 0));
    const bool outputs = frames > 0 && data.num_output_buses >= 1 && data.outputs != nullptr &&
                         data.outputs[0].num_channels >= 2 && data.outputs[0].channel_buffers_32 != nullptr &&
                         data.outputs[0].channel_buffers_32[0] != nullptr &&
                         data.outputs[0].channel_buffers_32[1] != nullptr;
    if (!outputs)
        return {nullptr, nullptr, nullptr, 0};
    float* left = data.outputs[0].channel_buffers_32[0];
    float* right = data.outputs[0].channel_buffers_32[1];
    const v3_audio_bus_buffers* in = data.num_input_buses >= 1 && data.inputs != nullptr ? data.inputs : nullptr;
    const bool heard = in != nullptr && in->num_channels >= 1 && in->channel_buffers_32 != nullptr &&
                       in->channel_buffers_32[0] != nullptr;
    const std::uint64_t allSilent = !heard                   ? 0
                                    : in->num_channels >= 64 ? ~std::uint64_t{0}
                                                             : (std::uint64_t{1} << in->num_channels) - 1;
    if (!heard || (in->channel_silence_bitset & allSilent) == allSilent) {
        std::fill(left, left + frames, 0.0f);
        return {left, left, right, frames};
    }
    const float* first = in->channel_buffers_32[0];
    const float* second = in->num_channels >= 2 ? in->channel_buffers_32[1] : nullptr;
    if (second == nullptr)
        return {first, left, right, frames};
    for (std::uint32_t i = 0; i < frames; ++i)
        left[i] = (first[i] + second[i]) * 0.5f;
    return {left, left, right, frames};
}

// A loaded state's values, as the first events of the block.
void Instance::takeStateChanges()
{
    if (!statePending.exchange(false, std::memory_order_acquire))
        return;
    for (std::size_t place = 0; place < parameterCount; ++place)
        events->add(*processor, eventFor(place, pendingValues[place].load(std::memory_order_relaxed), 0));
}

// Every point of every parameter's queue and every note, in frame order;
// at one frame the parameters act first.
void Instance::gatherEvents(v3_process_data& data)
{
    std::array<QueueCursor, maxQueues> cursors;
    std::size_t cursorCount = 0;
    v3_param_changes** changes = data.input_params;
    const std::int32_t queues = changes != nullptr ? v3_cpp_obj(changes)->get_param_count(changes) : 0;
    for (std::int32_t index = 0; index < queues && cursorCount < maxQueues; ++index) {
        v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, index);
        if (queue == nullptr)
            continue;
        QueueCursor& cursor = cursors[cursorCount];
        cursor = {queue, v3_cpp_obj(queue)->get_param_id(queue), v3_cpp_obj(queue)->get_point_count(queue), 0, false, 0,
                  0.0};
        cursor.advance();
        cursorCount += cursor.inHand ? 1 : 0;
    }
    v3_event_list** list = data.input_events;
    const std::uint32_t eventCount = list != nullptr ? v3_cpp_obj(list)->get_event_count(list) : 0;
    std::uint32_t nextEvent = 0;
    v3_event event{};
    const auto readEvent = [&] {
        while (nextEvent < eventCount)
            if (v3_cpp_obj(list)->get_event(list, static_cast<std::int32_t>(nextEvent++), &event) == V3_OK)
                return true;
        return false;
    };
    bool eventInHand = readEvent();
    while (true) {
        QueueCursor* earliest = nullptr;
        for (std::size_t index = 0; index < cursorCount; ++index)
            if (cursors[index].inHand && (earliest == nullptr || cursors[index].offset < earliest->offset))
                earliest = &cursors[index];
        if (earliest != nullptr && (!eventInHand || earliest->offset <= event.sample_offset)) {
            applyPoint(earliest->id, earliest->offset, earliest->value);
            earliest->advance();
        } else if (eventInHand) {
            if (const auto note = noteOf(event, frameOf(event.sample_offset)))
                events->add(*processor, *note);
            eventInHand = readEvent();
        } else {
            break;
        }
    }
}

// One point of a parameter's queue, at its frame. What a controller sets
// goes to the processor as the MIDI message it stands for, and neither the
// controls nor the saved state learn of it.
void Instance::applyPoint(v3_param_id id, std::int32_t offset, double normalised)
{
    const std::optional<ParameterTarget> target = targetOf(id);
    if (!target || std::isnan(normalised))
        return;
    const std::uint32_t frame = frameOf(offset);
    if (target->kind == ParameterTarget::Controller) {
        const auto value = static_cast<std::uint8_t>(plainAt(*target, normalised));
        events->add(*processor, ProcessorEvent::midiMessage(frame, {0xB0, target->controller(), value}));
        return;
    }
    const auto value = static_cast<float>(plainAt(*target, normalised));
    processorValues[target->place].store(value, std::memory_order_relaxed);
    events->add(*processor, eventFor(target->place, value, frame));
}

} // namespace tessavane::vst3

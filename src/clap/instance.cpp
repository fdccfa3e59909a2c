#include "clap/instance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "clap/parameters.h"
#include "clap/window_host.h"
#include "processor/note_event.h"

namespace tessavane::clap {
namespace {

// An event of the type it claims, copied out so that nothing is read past
// what the host says it wrote.
template <class Event> std::optional<Event> eventAs(const clap_event_header_t& header)
{
    if (header.size < sizeof(Event))
        return std::nullopt;
    Event event;
    std::memcpy(&event, &header, sizeof event);
    return event;
}

bool fromNotePort(std::int16_t port)
{
    return port == 0 || port == -1;
}

// The transport's tempo, or NaN while it gives none.
float transportTempo(const clap_event_transport_t* transport)
{
    if (transport == nullptr || (transport->flags & CLAP_TRANSPORT_HAS_TEMPO) == 0)
        return noHostTempo;
    return static_cast<float>(transport->tempo);
}

void pushParameterEvent(const clap_output_events_t* out, std::uint16_t type, std::size_t row, float value)
{
    if (out == nullptr || out->try_push == nullptr)
        return;
    if (type == CLAP_EVENT_PARAM_VALUE) {
        clap_event_param_value_t event{};
        event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
        event.param_id = parameterId(row);
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = value;
        out->try_push(out, &event.header);
    } else {
        clap_event_param_gesture_t event{};
        event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
        event.param_id = parameterId(row);
        out->try_push(out, &event.header);
    }
}

template <class Visit> void forEachEvent(const clap_input_events_t* in, Visit&& visit)
{
    const std::uint32_t count = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size(in) : 0;
    for (std::uint32_t index = 0; index < count; ++index)
        if (const clap_event_header_t* header = in->get(in, index))
            visit(*header);
}

} // namespace

Instance::Instance(const clap_host_t* host_) : host(host_)
{
}

Instance::~Instance() = default;

bool Instance::init()
{
    if (host != nullptr && host->get_extension != nullptr)
        hostParams = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
    processor = buildInstance<Processor>();
    events = buildInstance<BlockEvents>();
    if (processor == nullptr || events == nullptr)
        return false;
    // The host may stop calling while the plug-in rests.
    processor->watchRest();
    return true;
}

// Every parameter reaches its setter again, in row order, with the bypass;
// the transport's tempo is forgotten until the next process call gives it.
bool Instance::activate(double sampleRate)
{
    if (!processor->prepare(sampleRate))
        return false;
    parameters.fromState.exchange(0, std::memory_order_acquire);
    const ParameterValues values = parameters.currentValues();
    std::array<float, controlCount> controls{};
    std::copy_n(values.begin(), controlCount, controls.begin());
    processor->activate(controls, values[bypassParameter] != 1.0f);
    active = true;
    return true;
}

bool Instance::saveState(const clap_ostream_t& stream) const
{
    return clap::saveState(parameters.currentValues(), stream);
}

// A state that holds what the host already has changes nothing the host
// would count as an edit: it is neither asked to read the values again nor
// to flush.
bool Instance::loadState(const clap_istream_t& stream)
{
    const std::optional<ParameterValues> values = clap::loadState(stream);
    if (!values)
        return false;
    const ParameterValues before = parameters.currentValues();
    if (*values == before)
        return true;
    clap_param_rescan_flags rescan = CLAP_PARAM_RESCAN_VALUES;
    for (std::size_t row = 0; row < controlCount; ++row)
        if (altersOtherTexts(row) && (*values)[row] != before[row])
            rescan |= CLAP_PARAM_RESCAN_TEXT;
    parameters.changeFromState(*values);
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan(host, rescan);
    if (active && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush(host);
    return true;
}

void Instance::onMainThread()
{
    if (parameters.texts.take() && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan(host, CLAP_PARAM_RESCAN_TEXT);
}

// The window's gestures and values go out in the order the user made them.
// The processor takes each changed row's latest value at the block's first
// frame, as it does the values that found no room in the queue and a loaded
// state's, which the host reads back itself.
void Instance::takeChanges(const clap_output_events_t* out)
{
    RowMask changed = 0;
    parameters.gestures.drain([&](const GestureEvent& event) {
        switch (event.step) {
        case GestureStep::Begin:
            pushParameterEvent(out, CLAP_EVENT_PARAM_GESTURE_BEGIN, event.row, 0.0f);
            break;
        case GestureStep::Value:
            changed |= rowBit(event.row);
            pushParameterEvent(out, CLAP_EVENT_PARAM_VALUE, event.row, event.value);
            break;
        case GestureStep::End:
            pushParameterEvent(out, CLAP_EVENT_PARAM_GESTURE_END, event.row, 0.0f);
            break;
        }
    });
    changed |= parameters.fromState.exchange(0, std::memory_order_acquire);
    changed |= parameters.fromWindow.exchange(0, std::memory_order_acquire);
    forEachRow(changed, [&](std::size_t place) {
        const float value = parameters.pending[place].load(std::memory_order_relaxed);
        events->add(*processor, place == bypassParameter ? ProcessorEvent::bypass(0, value != 1.0f)
                                                         : ProcessorEvent::control(0, place, value));
    });
}

// The value the host reads back is held within the parameter's range, and
// a stepped one is cut to its step as CLAP casts it; the processor acts on
// that same value.
void Instance::translateParameter(const clap_event_param_value_t& event)
{
    const std::optional<std::size_t> parameter = parameterWithId(event.param_id);
    if (!parameter || std::isnan(event.value))
        return;
    const float value = acceptedValue(*parameter, event.value);
    parameters.texts.noteChange(host, *parameter,
                                parameters.current[*parameter].exchange(value, std::memory_order_relaxed), value);
    events->add(*processor, *parameter == bypassParameter
                                ? ProcessorEvent::bypass(event.header.time, value != 1.0f)
                                : ProcessorEvent::control(event.header.time, *parameter, value));
}

void Instance::translate(const clap_event_header_t& header)
{
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;
    switch (header.type) {
    case CLAP_EVENT_PARAM_VALUE:
        if (const auto event = eventAs<clap_event_param_value_t>(header))
            translateParameter(*event);
        break;
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
        if (const auto event = eventAs<clap_event_note_t>(header); event && fromNotePort(event->port_index))
            if (const auto note = noteEvent(header.time, header.type == CLAP_EVENT_NOTE_ON, event->key, event->channel,
                                            event->velocity))
                events->add(*processor, *note);
        break;
    case CLAP_EVENT_NOTE_CHOKE:
        if (const auto event = eventAs<clap_event_note_t>(header); event && fromNotePort(event->port_index))
            events->add(*processor, ProcessorEvent::choke(header.time, event->key, event->channel));
        break;
    case CLAP_EVENT_MIDI:
        if (const auto event = eventAs<clap_event_midi_t>(header); event && fromNotePort(event->port_index))
            events->add(*processor,
                        ProcessorEvent::midiMessage(header.time, {event->data[0], event->data[1], event->data[2]}));
        break;
    case CLAP_EVENT_TRANSPORT:
        if (const auto event = eventAs<clap_event_transport_t>(header))
            events->add(*processor, ProcessorEvent::hostTempo(header.time, transportTempo(&*event)));
        break;
    default:
        break;
    }
}

// Both calls run wholly in the engine's floating-point mode, so that
// nothing they convert or compare (a transport's tempo, a parameter's value)
// leaves a flag in the host's.
clap_process_status Instance::process(const clap_process_t& process)
{
    const FlushToZeroScope engineMode;
    return play(process);
}

clap_process_status Instance::play(const clap_process_t& process)
{
    const bool audio = process.audio_inputs_count >= 1 && process.audio_outputs_count >= 1 &&
                       process.audio_inputs != nullptr && process.audio_outputs != nullptr &&
                       process.audio_inputs[0].channel_count >= 1 && process.audio_inputs[0].data32 != nullptr &&
                       process.audio_inputs[0].data32[0] != nullptr && process.audio_outputs[0].channel_count >= 2 &&
                       process.audio_outputs[0].data32 != nullptr && process.audio_outputs[0].data32[0] != nullptr &&
                       process.audio_outputs[0].data32[1] != nullptr;
    const AudioBlock block{audio ? process.audio_inputs[0].data32[0] : nullptr,
                           audio ? process.audio_outputs[0].data32[0] : nullptr,
                           audio ? process.audio_outputs[0].data32[1] : nullptr, audio ? process.frames_count : 0};
    events->start(*processor, block);
    events->add(*processor, ProcessorEvent::hostTempo(0, transportTempo(process.transport)));
    takeChanges(process.out_events);
    forEachEvent(process.in_events, [this](const clap_event_header_t& header) { translate(header); });
    events->finish(*processor);
    reports.publish(processor->takeReport());
    if (!audio)
        return CLAP_PROCESS_ERROR;
    process.audio_outputs[0].constant_mask = 0;
    // At rest the host may stop calling until the next input or event.
    return processor->atRest() ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE;
}

// Parameters only, with no audio: the processor takes them as a block of no
// frames.
void Instance::flush(const clap_input_events_t* in, const clap_output_events_t* out)
{
    const FlushToZeroScope engineMode;
    events->start(*processor, {nullptr, nullptr, nullptr, 0});
    takeChanges(out);
    forEachEvent(in, [this](const clap_event_header_t& header) {
        if (header.space_id == CLAP_CORE_EVENT_SPACE_ID && header.type == CLAP_EVENT_PARAM_VALUE)
            translate(header);
    });
    events->finish(*processor);
}

} // namespace tessavane::clap

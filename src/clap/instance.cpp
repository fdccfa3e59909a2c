#include "clap/instance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "clap/parameters.h"
#include "clap/window_host.h"
#include "dsp/flush_to_zero.h"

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

// A CLAP note as the three bytes of the MIDI message it stands for. A note
// on of velocity 0 is a played note in CLAP, so it joins the chord at the
// lowest MIDI velocity instead of releasing one. Notes that name no single
// key and channel have no message.
std::optional<std::array<std::uint8_t, 3>> noteMessage(std::uint16_t type, const clap_event_note_t& note)
{
    if (!fromNotePort(note.port_index) || note.key < 0 || note.key > 127 || note.channel < 0 || note.channel > 15)
        return std::nullopt;
    const auto channel = static_cast<std::uint8_t>(note.channel);
    const auto key = static_cast<std::uint8_t>(note.key);
    if (type == CLAP_EVENT_NOTE_OFF)
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(0x80 | channel), key, 0};
    const double velocity = std::isnan(note.velocity) ? 0.0 : std::clamp(note.velocity, 0.0, 1.0);
    const auto midiVelocity = static_cast<std::uint8_t>(std::max(1L, std::lround(velocity * 127.0)));
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(0x90 | channel), key, midiVelocity};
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
    try {
        processor = std::make_unique<Processor>();
        events = std::make_unique<BlockEvents>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Every parameter reaches its setter again, in row order, with the bypass;
// the transport's tempo is forgotten until the next process call gives it.
bool Instance::activate(double sampleRate)
{
    const auto rate = static_cast<float>(sampleRate);
    if (!std::isfinite(rate) || !(rate > 0.0f))
        return false;
    try {
        processor->prepare(rate);
    } catch (const std::bad_alloc&) {
        return false;
    }
    parameters.fromState.exchange(0, std::memory_order_acquire);
    std::array<ProcessorEvent, controlCount + 1> settings{};
    for (std::size_t row = 0; row < controlCount; ++row)
        settings[row] = ProcessorEvent::control(0, row, parameters.current[row].load(std::memory_order_relaxed));
    settings[controlCount] =
        ProcessorEvent::bypass(0, parameters.current[bypassParameter].load(std::memory_order_relaxed) != 1.0f);
    processor->activate(settings);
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
        if (const auto event = eventAs<clap_event_note_t>(header))
            if (const auto message = noteMessage(header.type, *event))
                events->add(*processor, ProcessorEvent::midiMessage(header.time, *message));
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
    const FloatingPointState saved = enableFlushToZero();
    const clap_process_status status = play(process);
    restoreFloatingPointState(saved);
    return status;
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
    rest.beforeBlock(block.input, block.frames);
    events->start(block);
    events->add(*processor, ProcessorEvent::hostTempo(0, transportTempo(process.transport)));
    takeChanges(process.out_events);
    forEachEvent(process.in_events, [this](const clap_event_header_t& header) { translate(header); });
    events->finish(*processor);
    const ProcessorReport report = processor->takeReport();
    reports.publish({reportPortValues(report), report.tempo, report.tempoFromHost});
    if (!audio)
        return CLAP_PROCESS_ERROR;
    process.audio_outputs[0].constant_mask = 0;
    // At rest the host may stop calling until the next input or event.
    return rest.afterBlock(processor->engine, block.frames) ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE;
}

// Parameters only, with no audio: the processor takes them as a block of no
// frames.
void Instance::flush(const clap_input_events_t* in, const clap_output_events_t* out)
{
    const FloatingPointState saved = enableFlushToZero();
    events->start({nullptr, nullptr, nullptr, 0});
    takeChanges(out);
    forEachEvent(in, [this](const clap_event_header_t& header) {
        if (header.space_id == CLAP_CORE_EVENT_SPACE_ID && header.type == CLAP_EVENT_PARAM_VALUE)
            translate(header);
    });
    events->finish(*processor);
    restoreFloatingPointState(saved);
}

} // namespace tessavane::clap

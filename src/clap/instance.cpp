#include "clap/instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "clap/parameters.h"
#include "clap/window_host.h"
#include "dsp/flush_to_zero.h"
#include "engine/control_input.h"
#include "engine/midi_input.h"
#include "ui/control_values.h"

namespace tessavane::clap {
namespace {

using ui::tempoRow;

// How far through the host's block the engine has got; the block is handed
// over in stretches that end where events fall.
struct BlockCursor {
    TapDelayEngine& engine;
    const float* input;
    float* left;
    float* right;
    std::uint32_t frames;
    std::uint32_t offset = 0;

    void processUpTo(std::uint32_t end)
    {
        end = std::min(end, frames);
        if (end <= offset)
            return;
        engine.processBlock(input + offset, left + offset, right + offset, end - offset);
        offset = end;
    }
};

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

} // namespace

Instance::Instance(const clap_host_t* host_) : host(host_)
{
    given.fill(std::nanf(""));
}

Instance::~Instance() = default;

bool Instance::init()
{
    if (host != nullptr && host->get_extension != nullptr)
        hostParams = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
    try {
        engine = std::make_unique<TapDelayEngine>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool Instance::activate(double sampleRate)
{
    const auto rate = static_cast<float>(sampleRate);
    if (!std::isfinite(rate) || !(rate > 0.0f))
        return false;
    try {
        engine->prepare(rate);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Every parameter reaches its setter again, in row order, then the
    // engine starts cleanly from those values with no chord half played.
    parameters.fromState.exchange(0, std::memory_order_acquire);
    transportTempo.reset();
    for (std::size_t row = 0; row < controlCount; ++row) {
        given[row] = std::nanf("");
        giveEngine(row, parameters.current[row].load(std::memory_order_relaxed));
    }
    chord.emptyChord();
    engine->resetEngine();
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

// A value the engine has not been given yet goes to its setter; the tempo
// goes only while the host's transport gives none.
void Instance::giveEngine(std::size_t row, float value)
{
    if (row == tempoRow) {
        giveTempo();
        return;
    }
    if (given[row] == value)
        return;
    given[row] = value;
    applyControl(*engine, row, value);
}

void Instance::giveTempo()
{
    const float tempo = transportTempo.value_or(parameters.current[tempoRow].load(std::memory_order_relaxed));
    parameters.tempo.store(tempo, std::memory_order_relaxed);
    parameters.tempoFromHost.store(transportTempo.has_value(), std::memory_order_relaxed);
    if (given[tempoRow] == tempo)
        return;
    given[tempoRow] = tempo;
    applyControl(*engine, tempoRow, tempo);
}

void Instance::followTransport(const clap_event_transport_t* transport)
{
    if (transport != nullptr && (transport->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && std::isfinite(transport->tempo)) {
        const ControlSpec& tempo = ControlTable[tempoRow];
        transportTempo = static_cast<float>(std::clamp(transport->tempo, double{tempo.minimum}, double{tempo.maximum}));
    } else {
        transportTempo.reset();
    }
    giveTempo();
}

void Instance::setParameter(clap_id id, double value)
{
    const std::optional<std::size_t> row = rowOfParameter(id);
    if (!row || std::isnan(value))
        return;
    const float accepted = acceptedValue(*row, value);
    parameters.texts.noteChange(host, *row, parameters.current[*row].exchange(accepted, std::memory_order_relaxed),
                                accepted);
    giveEngine(*row, accepted);
}

// The window's gestures and values go out in the order the user made them.
// The engine takes each changed row's latest value, as it does the values
// that found no room in the queue and a loaded state's, which the host
// reads back itself.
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
    forEachRow(changed,
               [&](std::size_t row) { giveEngine(row, parameters.pending[row].load(std::memory_order_relaxed)); });
}

void Instance::handleEvent(const clap_event_header_t& header)
{
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;
    switch (header.type) {
    case CLAP_EVENT_PARAM_VALUE:
        if (const auto event = eventAs<clap_event_param_value_t>(header))
            setParameter(event->param_id, event->value);
        break;
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
        if (const auto event = eventAs<clap_event_note_t>(header))
            if (const auto message = noteMessage(header.type, *event))
                applyMidiMessage(*engine, chord, message->data());
        break;
    case CLAP_EVENT_MIDI:
        if (const auto event = eventAs<clap_event_midi_t>(header); event && fromNotePort(event->port_index))
            applyMidiMessage(*engine, chord, event->data);
        break;
    case CLAP_EVENT_TRANSPORT:
        if (const auto event = eventAs<clap_event_transport_t>(header))
            followTransport(&*event);
        break;
    default:
        break;
    }
}

clap_process_status Instance::process(const clap_process_t& process)
{
    const FloatingPointState saved = enableFlushToZero();
    followTransport(process.transport);
    takeChanges(process.out_events);

    const bool audio = process.audio_inputs_count >= 1 && process.audio_outputs_count >= 1 &&
                       process.audio_inputs != nullptr && process.audio_outputs != nullptr &&
                       process.audio_inputs[0].channel_count >= 1 && process.audio_inputs[0].data32 != nullptr &&
                       process.audio_inputs[0].data32[0] != nullptr && process.audio_outputs[0].channel_count >= 2 &&
                       process.audio_outputs[0].data32 != nullptr && process.audio_outputs[0].data32[0] != nullptr &&
                       process.audio_outputs[0].data32[1] != nullptr;
    const std::uint32_t frames = audio ? process.frames_count : 0;
    BlockCursor cursor{*engine, audio ? process.audio_inputs[0].data32[0] : nullptr,
                       audio ? process.audio_outputs[0].data32[0] : nullptr,
                       audio ? process.audio_outputs[0].data32[1] : nullptr, frames};
    rest.beforeBlock(cursor.input, frames);
    const clap_input_events_t* in = process.in_events;
    const std::uint32_t count = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size(in) : 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        const clap_event_header_t* header = in->get(in, index);
        if (header == nullptr)
            continue;
        // Events act from their frame on; one stamped before the stretch
        // already handed over (hosts must sort them) acts where it is read.
        cursor.processUpTo(header->time);
        handleEvent(*header);
    }
    cursor.processUpTo(frames);
    restoreFloatingPointState(saved);
    if (!audio)
        return CLAP_PROCESS_ERROR;
    process.audio_outputs[0].constant_mask = 0;
    // At rest the host may stop calling until the next input or event.
    return rest.afterBlock(*engine, frames) ? CLAP_PROCESS_SLEEP : CLAP_PROCESS_CONTINUE;
}

void Instance::flush(const clap_input_events_t* in, const clap_output_events_t* out)
{
    takeChanges(out);
    const std::uint32_t count = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size(in) : 0;
    for (std::uint32_t index = 0; index < count; ++index) {
        const clap_event_header_t* header = in->get(in, index);
        if (header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID && header->type == CLAP_EVENT_PARAM_VALUE)
            handleEvent(*header);
    }
}

} // namespace tessavane::clap

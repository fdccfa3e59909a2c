#include "replay/clap_player.h"

// How an LV2 session is said to the CLAP build, and where CLAP cannot say it.
//
// Controls. The LV2 build reads every control port in every run; a CLAP
// host sends a parameter event only when a value moves. So each run sends,
// at frame 0 and in row order, every connected control whose bits differ
// from the last ones sent (a NaN included: the door passes it over, as the
// LV2 build passes over a NaN port). An unconnected port sends nothing; its
// next value is sent when it is connected again. A value equal to what a
// control last took changes nothing through either door, so sending only
// changes is the same as reading every port. The CLAP door cuts a stepped
// parameter's value to its step (2.6 is 2) where the LV2 ports keep it and
// round: a session that leaves an integer control between its steps cannot
// be said.
//
// Activation. The LV2 build passes every connected control's value at
// activate; the CLAP build passes what its parameters hold, so before each
// activate the host flushes the values that moved. A control unconnected
// or NaN at an LV2 activate keeps what the engine had, which a CLAP
// parameter never does: such a session cannot be said.
//
// Bypass. The `enabled` port (off at zero or below, and in a run at a
// denormal too, which the LV2 build then reads as zero; on for anything
// else, NaN included, and when unconnected) becomes the bypass parameter, 1 for
// off, sent after the controls, at frame 0, when it changes.
//
// MIDI. The LV2 door plays each MIDI event of one to three bytes at its
// frame, held within the block and never before an earlier event of the
// list: so an event acts at the latest such frame up to it. CLAP lists are
// sorted, so each event is sent at the frame it acts at. Three bytes go as
// CLAP MIDI, or, for plain notes, as CLAP note events (a note-on of
// velocity v as v / 127; a release, by note-off or note-on of velocity 0,
// as a note off), and Control Change 120 at times as a choke of every note.
// A shorter message only cuts the block, which changes nothing in a sorted
// list: program changes, pressure and system bytes go as three-byte CLAP
// MIDI padded with zeros (which the plug-in passes over as it does the short
// ones), and note or controller fragments, which no CLAP host sends, are
// left out. Events of other types, and of no bytes or more than three, the
// LV2 door passes over: they are not sent.
//
// The end of a block. What acts after a block's last frame (an event
// stamped there or later, and everything in a block of no frames) acts
// before anything of the next run but nothing of it has played: it is sent
// at frame 0 of the next run, ahead of that run's own events. Before an
// activate, which sets every control and empties the chord again, it is
// dropped. Where the host's tempo moves at that next run (the transport's
// tempo acts before anything in the list), or in the block of no frames
// itself, the session cannot be said.
//
// Unconnected audio. The LV2 build then does nothing with the run, not even
// its controls or MIDI; the CLAP host makes no process call, and what moved
// goes with the next.
//
// Host tempo. Only CLAP has a transport. A session that follows the host's
// tempo gives the CLAP host the transport and a Tempo parameter of its own,
// and the LV2 Tempo port holds the transport's tempo wherever it gives a
// finite one. The transport's tempo reaches the processor before the
// parameters of its block, the LV2 Tempo port after the feedback time's: a
// block that moves both cannot be said, nor one that moves the Tempo
// parameter while the transport stops giving its tempo.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <clap/ext/params.h>

#include "clap_bench_host.h"
#include "params/control_table.h"

namespace tessavane::replay {
namespace {

constexpr clap_id bypassId = 41;
constexpr std::uint32_t firstControlPort = 3;

// One event as the host lists it, kept 8-byte aligned.
struct ClapEvent {
    std::array<std::uint64_t, 8> words{};

    template <class Event> static ClapEvent of(const Event& event)
    {
        static_assert(sizeof(Event) <= sizeof(words));
        ClapEvent copy;
        std::memcpy(copy.words.data(), &event, sizeof event);
        return copy;
    }
    const clap_event_header_t* header() const { return reinterpret_cast<const clap_event_header_t*>(words.data()); }
    void setTime(std::uint32_t time) { reinterpret_cast<clap_event_header_t*>(words.data())->time = time; }
};

enum class CallKind { Flush, Activate, Deactivate, Process, Skip };

struct ClapCall {
    CallKind kind;
    std::size_t step;
    std::vector<ClapEvent> events;
};

struct Translation {
    std::vector<ClapCall> calls;
    std::string reason; // empty: the session can be said
};

std::uint64_t mix(std::uint64_t value)
{
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDull;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ull;
    return value ^ (value >> 33);
}

ClapEvent noteEvent(std::uint16_t type, std::uint8_t channel, std::uint8_t key, double velocity, std::uint64_t choice)
{
    return ClapEvent::of(clap_bench::noteEvent(0, type, (choice & 8) != 0 ? -1 : 0, channel, key, velocity));
}

ClapEvent midiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    return ClapEvent::of(clap_bench::midiEvent(0, status, data1, data2));
}

// A three-byte message in one of the forms a CLAP host has for it.
ClapEvent messageEvent(const std::array<std::uint8_t, 8>& bytes, std::uint64_t choice)
{
    const std::uint8_t status = bytes[0] & 0xF0;
    const std::uint8_t channel = bytes[0] & 0x0F;
    const bool plainKey = bytes[1] < 128;
    const bool asNote = (choice & 1) != 0;
    if (asNote && plainKey && status == 0x90 && bytes[2] > 0 && bytes[2] < 128)
        return noteEvent(CLAP_EVENT_NOTE_ON, channel, bytes[1], bytes[2] / 127.0, choice);
    if (asNote && plainKey && (status == 0x80 || (status == 0x90 && (bytes[2] & 0x7F) == 0)))
        return noteEvent(CLAP_EVENT_NOTE_OFF, channel, bytes[1], 0.0, choice);
    if ((choice & 6) == 6 && status == 0xB0 && (bytes[1] & 0x7F) == 120) {
        const clap_event_note_t choke = clap_bench::noteEvent(0, CLAP_EVENT_NOTE_CHOKE, 0, -1, -1, 0.0);
        return ClapEvent::of(choke);
    }
    return midiEvent(bytes[0], bytes[1], bytes[2]);
}

// The LV2 build reads the switch in a run in the engine's floating-point
// mode, where a denormal is zero: off; at activate in the host's, where it
// is on.
bool lv2Enabled(const PortState& ports, bool inRun)
{
    if ((ports.unconnected & enabledUnconnected) != 0)
        return true;
    return !(ports.enabled <= 0.0f || (inRun && std::fpclassify(ports.enabled) == FP_SUBNORMAL));
}

float hostTempoOf(const Step& step)
{
    return step.transport == Transport::Tempo && std::isfinite(step.transportTempo)
               ? static_cast<float>(step.transportTempo)
               : std::numeric_limits<float>::quiet_NaN();
}

bool sameTempo(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

class Translator {
public:
    explicit Translator(const Session& session_) : session(session_) {}

    Translation run()
    {
        for (std::size_t index = 0; index < session.steps.size() && result.reason.empty(); ++index) {
            const Step& step = session.steps[index];
            switch (step.kind) {
            case StepKind::Activate:
                activate(index, step);
                break;
            case StepKind::Deactivate:
                result.calls.push_back({CallKind::Deactivate, index, {}});
                carried.clear();
                break;
            case StepKind::Run:
                play(index, step);
                break;
            }
        }
        return std::move(result);
    }

private:
    // In a run a denormal is a zero of its sign to the LV2 build, which
    // reads its ports then in the engine's floating-point mode; a CLAP
    // host's value is a double, where that float is an ordinary number (a
    // negative one below a range that starts at zero): the host sends the
    // zero. At activate the LV2 build reads the ports in the host's mode,
    // as the CLAP build reads a double.
    float clapValue(const Step& step, std::size_t row, bool inRun) const
    {
        const float value = row == tempoRow ? step.clapTempo : step.ports.controls[row];
        return inRun && std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value;
    }

    void fail(std::string reason)
    {
        if (result.reason.empty())
            result.reason = std::move(reason);
    }

    // The parameter events of the values that moved since they were sent.
    void sendChanges(const Step& step, bool inRun, std::vector<ClapEvent>& events)
    {
        for (std::size_t row = 0; row < controlCount; ++row) {
            if ((step.ports.unconnected & controlBit(row)) != 0)
                continue;
            const float value = clapValue(step, row, inRun);
            const auto bits = std::bit_cast<std::uint32_t>(value);
            if (sent[row] == bits)
                continue;
            const ControlSpec& control = ControlTable[row];
            if (control.integer && value > control.minimum && value < control.maximum && value != std::trunc(value) &&
                std::isnormal(value))
                fail("an integer control between its steps");
            sent[row] = bits;
            events.push_back(ClapEvent::of(clap_bench::parameterEvent(0, firstControlPort + row, value)));
        }
        const double bypass = lv2Enabled(step.ports, inRun) ? 0.0 : 1.0;
        if (bypass != sentBypass) {
            sentBypass = bypass;
            events.push_back(ClapEvent::of(clap_bench::parameterEvent(0, bypassId, bypass)));
        }
    }

    void activate(std::size_t index, const Step& step)
    {
        for (std::size_t row = 0; row < controlCount; ++row)
            if ((step.ports.unconnected & controlBit(row)) != 0 || std::isnan(step.ports.controls[row]))
                fail("a control unconnected or not a number at activation");
        // Everything, as it may have been sent only into events dropped
        // since.
        sent = unsent();
        sentBypass = -1.0;
        ClapCall flush{CallKind::Flush, index, {}};
        sendChanges(step, false, flush.events);
        result.calls.push_back(std::move(flush));
        result.calls.push_back({CallKind::Activate, index, {}});
        carried.clear();
        hostTempo = std::numeric_limits<float>::quiet_NaN();
    }

    void play(std::size_t index, const Step& step)
    {
        if ((step.ports.unconnected & audioUnconnected) != 0) {
            result.calls.push_back({CallKind::Skip, index, {}});
            return;
        }
        const float tempo = hostTempoOf(step);
        if (step.frames == 0 && !sameTempo(tempo, hostTempo))
            fail("the host's tempo moves in a block of no frames, which a CLAP host does not process");
        if (!carried.empty() && !sameTempo(tempo, carriedTempo))
            fail("the host's tempo moves where events from the end of a block act");
        if (session.hostTempo) {
            if (!sameTempo(tempo, hostTempo) &&
                sent[fbTimeRow] != std::bit_cast<std::uint32_t>(step.ports.controls[fbTimeRow]))
                fail("the feedback time and the host's tempo move in one block");
            if (!std::isnan(hostTempo) && std::isnan(tempo) &&
                sent[tempoRow] != std::bit_cast<std::uint32_t>(step.clapTempo))
                fail("the Tempo parameter moves as the transport's tempo goes");
        }
        hostTempo = tempo;

        ClapCall call{CallKind::Process, index, std::move(carried)};
        carried.clear();
        sendChanges(step, true, call.events);
        std::vector<ClapEvent> later;
        if ((step.ports.unconnected & midiUnconnected) == 0)
            placeMidi(index, step, call.events, later);
        if (step.frames == 0) {
            // Nothing plays: all of it acts before the next run.
            carried = std::move(call.events);
            carried.insert(carried.end(), later.begin(), later.end());
            carriedTempo = tempo;
            result.calls.push_back({CallKind::Skip, index, {}});
            return;
        }
        carried = std::move(later);
        carriedTempo = tempo;
        result.calls.push_back(std::move(call));
    }

    void placeMidi(std::size_t index, const Step& step, std::vector<ClapEvent>& events, std::vector<ClapEvent>& later)
    {
        std::uint32_t reached = 0;
        for (std::size_t place = 0; place < step.events.size(); ++place) {
            const SessionEvent& event = step.events[place];
            if (event.kind != AtomKind::Midi || event.size < 1 || event.size > 3)
                continue;
            const auto stamped = static_cast<std::uint64_t>(
                std::clamp<std::int64_t>(event.frame, 0, std::numeric_limits<std::uint32_t>::max()));
            reached = std::max(reached, static_cast<std::uint32_t>(std::min<std::uint64_t>(stamped, step.frames)));
            const std::uint64_t choice = mix(session.seed ^ mix(index * 1000003 + place));
            std::optional<ClapEvent> sent_;
            if (event.size == 3) {
                sent_ = messageEvent(event.bytes, choice);
            } else {
                const std::uint8_t status = event.bytes[0] & 0xF0;
                if (status != 0x80 && status != 0x90 && status != 0xB0)
                    sent_ = midiEvent(event.bytes[0], event.size == 2 ? event.bytes[1] : 0, 0);
            }
            if (!sent_)
                continue;
            if (reached < step.frames) {
                sent_->setTime(reached);
                events.push_back(*sent_);
            } else {
                later.push_back(*sent_);
            }
        }
    }

    const Session& session;
    Translation result;
    std::array<std::uint32_t, controlCount> sent = unsent();
    double sentBypass = -1.0;
    std::vector<ClapEvent> carried;
    float carriedTempo = std::numeric_limits<float>::quiet_NaN();
    float hostTempo = std::numeric_limits<float>::quiet_NaN();

    // No float has these bits as a value sent: the first values all go.
    static std::array<std::uint32_t, controlCount> unsent()
    {
        std::array<std::uint32_t, controlCount> bits{};
        bits.fill(0x7FBADBADu);
        return bits;
    }
};

struct EventList {
    const std::vector<ClapEvent>* events;

    static std::uint32_t size(const clap_input_events_t* list)
    {
        return static_cast<std::uint32_t>(static_cast<const EventList*>(list->ctx)->events->size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* list, std::uint32_t index)
    {
        return (*static_cast<const EventList*>(list->ctx)->events)[index].header();
    }
};

} // namespace

std::optional<std::string> clapCannotPlay(const Session& session)
{
    Translation translation = Translator(session).run();
    if (translation.reason.empty())
        return std::nullopt;
    return translation.reason;
}

ClapBuild::ClapBuild(const std::string& file) : library(std::make_unique<clap_bench::ClapLibrary>(file.c_str()))
{
}

ClapBuild::~ClapBuild() = default;

bool ClapBuild::loaded() const
{
    return library->loaded();
}

Playback ClapBuild::play(const Session& session, std::optional<std::size_t> capture) const
{
    Playback playback;
    const Translation translation = Translator(session).run();
    const clap_host_t host = clap_bench::silentHost();
    const clap_plugin_t* plugin = library->create(host);
    const auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    AudioBuffers buffers;
    clap_event_transport_t transport{};
    transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    const clap_output_events_t dropped{nullptr,
                                       [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    bool active = false;
    for (const ClapCall& call : translation.calls) {
        EventList list{&call.events};
        const clap_input_events_t in{&list, EventList::size, EventList::get};
        const Step& step = session.steps[call.step];
        switch (call.kind) {
        case CallKind::Flush:
            params->flush(plugin, &in, &dropped);
            break;
        case CallKind::Activate:
            active = plugin->activate(plugin, session.rate, 1, AudioBuffers::maxFrames);
            if (!active)
                playback.failure = "activate failed";
            plugin->start_processing(plugin);
            break;
        case CallKind::Deactivate:
            plugin->stop_processing(plugin);
            plugin->deactivate(plugin);
            active = false;
            break;
        case CallKind::Skip: {
            float* left = buffers.prepare(session, call.step);
            playback.record(left, buffers.right.data(), step.frames, capture);
            break;
        }
        case CallKind::Process: {
            float* left = buffers.prepare(session, call.step);
            clap_bench::BlockCall block(buffers.input.data(), left, buffers.right.data(), step.frames, &in);
            if (step.transport != Transport::None) {
                transport.flags =
                    CLAP_TRANSPORT_IS_PLAYING | (step.transport == Transport::Tempo ? CLAP_TRANSPORT_HAS_TEMPO : 0);
                transport.tempo = step.transportTempo;
                block.call.transport = &transport;
            }
            plugin->process(plugin, &block.call);
            playback.record(left, buffers.right.data(), step.frames, capture);
            break;
        }
        }
    }
    if (active) {
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
    }
    plugin->destroy(plugin);
    return playback;
}

} // namespace tessavane::replay
